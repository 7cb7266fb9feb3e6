// Qt's own dialogs in Chinese: standard buttons, the file dialog and the calendar.
#include "platform/winui/Translations.h"

#include <QCalendarWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

TEST(TranslationsTest, QtsOwnDialogsSpeakChinese)
{
    // The calendar check below depends on the default locale that installQtTranslations leaves
    // behind, so the default from before is saved here and put back at the end of the test.
    const QLocale before;
    ASSERT_TRUE(winui::installQtTranslations());

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));

    QFileDialog dialog;
    // Forces Qt's own widget-based file dialog, whose child label can then be looked up by its
    // object name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QLabel *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    ASSERT_TRUE(lookIn);
    EXPECT_TRUE(lookIn->text().startsWith(QStringLiteral("查找范围"))) << lookIn->text().toStdString();

    // The sheet's first row names the weekdays.
    QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale().standaloneMonthName(12), QStringLiteral("十二月"));
    // The month grid is the calendar's QTableView. Its row 0 holds the weekday names, and the loop
    // reads columns 1 to 7, skipping column 0.
    const QAbstractItemModel *sheet = calendar.findChild<QTableView *>()->model();
    for (int day = 1; day <= 7; ++day) {
        const QString name = sheet->index(0, day).data().toString();
        EXPECT_TRUE(name.startsWith(QStringLiteral("周"))) << name.toStdString();
    }
    // Restores the saved default locale so that later tests do not inherit this one.
    QLocale::setDefault(before);
}

} // namespace
