/*
 * Calls check once for each date choice. A date change while the calendar popup is hidden calls
 * check at once. Hiding the popup queues a check for the next pass of the event loop, after the
 * calendar's last setting has landed. The helper object is parented to the picker, so its
 * connection and filter go when the picker goes.
 */
#include "client/widgets/DatePick.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QEvent>
#include <QMetaObject>

namespace look {

namespace {

class CalendarClosed : public QObject {
public:
    CalendarClosed(QDateEdit *picker, std::function<void()> check) : QObject(picker), m_check(std::move(check)) { }

    void run() { m_check(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            QMetaObject::invokeMethod(
                this, [this] { m_check(); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_check;
};

} // namespace

void checkEachPickedDate(QDateEdit *picker, std::function<void()> check)
{
    QWidget *calendar = picker->calendarWidget()->window();
    auto *closed = new CalendarClosed(picker, std::move(check));
    calendar->installEventFilter(closed);
    QObject::connect(picker, &QDateEdit::dateChanged, closed, [closed, calendar] {
        if (!calendar->isVisible())
            closed->run();
    });
}

} // namespace look
