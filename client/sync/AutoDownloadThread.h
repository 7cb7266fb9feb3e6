#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

class TDownloadCenter;

// One download cycle on a worker thread of its own: every download step in a fixed order
// (teacher replies, courseware, homework, reading, class notices, papers), a badge refresh
// (WM_REFRESHUNCOMPLETE with the step's kind) posted to the main window after each, and the
// cycle's statistics recorded at its end.
//
// The thread switches its timer off when created and on again when the cycle ends, however it
// ends; the timer is started on the thread that owns it. It starts when created, frees itself
// when it ends and is joined at program end; a stop request ends the cycle before its next
// step. Its centre is made and ended on the worker thread; the centre's database connection
// and the HTTP handles wait there for the next cycle's.
class TAutoDownloadThread final : public QThread {
    Q_OBJECT
public:
    // T: the main window's download timer (may be null). The subject, the window and the
    // automatic flag are the courseware step's settings.
    TAutoDownloadThread(
        QTimer *T, const QString &ASubject, const QDateTime &AEndTime, const QDateTime &ABeginTime, bool AAutoDownLoad);

protected:
    void run() override;

private:
    void Execute();
    // The steps in order; false when the cycle ended before its last step.
    bool runSteps(TDownloadCenter &center);

    bool FAutoDownLoad;
    QString FSubject;
    QDateTime FBeginTime;
    QDateTime FEndTime;
    QPointer<QTimer> FTimer;
};

// Switches a cycle's timer on again on the thread that owns it (the main thread); a timer
// destroyed in the meantime is left alone.
void restartCycleTimer(const QPointer<QTimer> &timer);
