/*
 * Checks the upload progress form as one lifetime: created over an owner it is 291x56, centred on
 * that owner, and shows the wait cursor until destroyed. Its timer raises the bar by 10 per tick
 * and stops at 100.
 */
#include "client/widgets/ShowProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(ShowProgress, MovesOnUntilFullAndNeverPastIt)
{
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        TfrmShowProgress progress(&owner);
        EXPECT_EQ(progress.size(), QSize(291, 56));
        EXPECT_EQ(progress.Label1->text(), QStringLiteral("正在上传测试数据... ..."));
        EXPECT_EQ(progress.frameGeometry().center(), owner.frameGeometry().center());
        EXPECT_EQ(progress.RzProgressStatus1->value(), 0);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        progress.show();

        // Connected after the form's own handler, so each entry is the value after a tick.
        QList<int> values;
        QObject::connect(&progress.Timer1, &QTimer::timeout, [&] { values << progress.RzProgressStatus1->value(); });
        QSignalSpy ticks(&progress.Timer1, &QTimer::timeout);
        // Fourteen ticks are expected to read 10, 20, ..., 100 and then 100 four more times.
        while (values.size() < 14)
            ASSERT_TRUE(ticks.wait(5000));
        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], qMin(100, 10 * (i + 1))) << "tick " << i;
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor comes back";
}
