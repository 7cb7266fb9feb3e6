#pragma once

// The elapsed-time clock at the left of a test window's top bar: a clock face, two digit
// plates and the six digits. The window keeps the value and the timer; this only shows it.

#include <QObject>
#include <QString>
#include <QTime>

class QLabel;
class QWidget;

class TExamClock : public QObject {
    Q_OBJECT
public:
    explicit TExamClock(QWidget *bar);

    // The face, the plates, the minute and second digits; the hour digits stay hidden until
    // the first full hour.
    void start();
    void display(const QTime &value);
    // What is visible, as "HH:mm:ss" with hidden hour digits left out ("01:00" at 60 s).
    QString text() const;
    bool hoursShown() const;

    QLabel *imgClock = nullptr;
    QLabel *imgMin = nullptr;
    QLabel *imgSecond = nullptr;
    QLabel *Image10 = nullptr;
    QLabel *lblH1 = nullptr;
    QLabel *lblH2 = nullptr;
    QLabel *lblM1 = nullptr;
    QLabel *lblM2 = nullptr;
    QLabel *lblS1 = nullptr;
    QLabel *lblS2 = nullptr;
};
