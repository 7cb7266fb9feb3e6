#pragma once

#include <functional>

class QDateEdit;

namespace look {

// Calls check once for each date the student gives picker: at once for a date typed or set,
// and for a pick from the calendar once the calendar has closed. While open, the calendar
// sets the date more than once for one pick, the last time after any correction check made.
// check runs on picker's thread and never after picker is gone.
void checkEachPickedDate(QDateEdit *picker, std::function<void()> check);

} // namespace look
