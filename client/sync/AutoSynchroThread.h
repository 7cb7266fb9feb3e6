#pragma once

#include <QPointer>
#include <QThread>
#include <QTimer>

// One upload cycle on a worker thread of its own: while the machine is online, every pending
// test result goes out (Upload, UploadPaper and a short pause per result), then Upload once
// more for the questions, knowledge and ability rows.
//
// The thread switches its timer off when created. A cycle that ran switches it on again on
// the timer's own thread; an offline tick leaves it off until an upload cycle is started
// directly. It starts when created, frees itself when it ends and is joined at program end;
// a stop request ends the cycle before its next call.
class TAutoSynchroThread final : public QThread {
    Q_OBJECT
public:
    explicit TAutoSynchroThread(QTimer *T);

    // The pause after each result, in milliseconds of base::clock().
    static constexpr int kPauseMs = 200;

protected:
    void run() override;

private:
    void Execute();

    QPointer<QTimer> FTimer;
};
