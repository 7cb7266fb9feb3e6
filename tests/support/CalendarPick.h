#pragma once

// A day picked from a date picker's calendar as the student picks it: a click on the
// picker's arrow, then a click on the day.

#include <QCalendarWidget>
#include <QDateEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace calendar_pick {

// day must appear once on the sheet of the month shown (any day from 15 to 22 does).
inline void pickDay(QDateEdit *picker, int day)
{
    QStyleOptionComboBox option;
    option.initFrom(picker);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, picker);
    QTest::mouseClick(picker, Qt::LeftButton, {}, arrow.center());
    QCalendarWidget *calendar = picker->calendarWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calendar->window()));
    auto *sheet = calendar->findChild<QTableView *>();
    ASSERT_TRUE(sheet);
    QModelIndex cell;
    for (int r = 0; r < sheet->model()->rowCount(); ++r) {
        for (int c = 0; c < sheet->model()->columnCount(); ++c) {
            if (sheet->model()->index(r, c).data().toString() == QString::number(day))
                cell = sheet->model()->index(r, c);
        }
    }
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(sheet->viewport(), Qt::LeftButton, {}, sheet->visualRect(cell).center());
}

} // namespace calendar_pick
