/*
 * Tests the Windows-style layer built on Qt: handles and posted messages, message boxes asked from
 * worker threads, a registry kept in an INI file named by an environment variable, terminate
 * requests, stop-signal handling and worker tracking. Tests reset the global state they change,
 * such as the terminate request, the variable and the signal handlers, so later tests start clean.
 */
#include "platform/win/Application.h"
#include "platform/win/Messages.h"
#include "platform/win/Registry.h"
#include "platform/win/WorkerThreads.h"
#include "tests/support/FakeMessageBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Receiver : public QObject {
public:
    QList<unsigned> received;
    bool event(QEvent *e) override
    {
        // Records the message of each MessageEvent and accepts it; every other event goes to
        // QObject.
        if (e->type() == win::MessageEvent::eventType()) {
            received << static_cast<win::MessageEvent *>(e)->msg;
            return true;
        }
        return QObject::event(e);
    }
};

TEST(Messages, PostedMessagesArriveInOrderAndDeadHandlesAreIgnored)
{
    auto *r = new Receiver;
    const win::Handle h = win::registerHandle(r);
    EXPECT_TRUE(win::isWindow(h));
    // Posted from another thread; the messages wait in r's queue and arrive in posting order when
    // the main thread sends posted events.
    QThread *t = QThread::create([h] {
        win::postMessage(h, win::WM_USER + 118, 1);
        win::postMessage(h, win::WM_USER + 119);
    });
    t->start();
    t->wait();
    delete t;
    QCoreApplication::sendPostedEvents(r);
    EXPECT_EQ(r->received, (QList<unsigned> {win::WM_USER + 118, win::WM_USER + 119}));
    // Deleting the object ends its handle, so isWindow fails and posting to it returns false.
    delete r;
    EXPECT_FALSE(win::isWindow(h));
    EXPECT_FALSE(win::postMessage(h, win::WM_USER + 118));
}

TEST(MessageBoxService, WorkerThreadBlocksUntilTheGuiThreadAnswers)
{
    testing_support::FakeMessageBox boxes;
    boxes.setAnswer(win::IdNo);
    std::atomic<int> result {0};
    // The worker blocks inside messageBox; the main thread must keep processing events for the
    // fake to answer IdNo and let it finish.
    QThread *t = QThread::create([&] {
        result = win::messageBox({QStringLiteral("from worker"), QStringLiteral("提示")});
    });
    t->start();
    while (!t->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t->wait();
    delete t;
    EXPECT_EQ(result.load(), win::IdNo);
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("from worker")});
}

TEST(Registry, ValuesPersistInTheFileAndKeysIgnoreCase)
{
    QTemporaryDir dir;
    // The registry file lives in a fresh temporary folder, so the first read finds nothing.
    qputenv("CORVELLO_REGISTRY", (dir.path() + QStringLiteral("/reg.ini")).toLocal8Bit());
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{X}\\InprocServer32");
    QString v;
    EXPECT_FALSE(win::Registry::readValue(key, QString(), &v));
    ASSERT_TRUE(win::Registry::writeValue(key, QString(), QStringLiteral("/p/a=b\\c")));
    ASSERT_TRUE(win::Registry::writeValue(key, QStringLiteral("ThreadingModel"), QStringLiteral("Apartment")));
    // Both key and value names match without regard to case.
    EXPECT_TRUE(win::Registry::readValue(key.toLower(), QString(), &v));
    EXPECT_EQ(v, QStringLiteral("/p/a=b\\c"));
    EXPECT_TRUE(win::Registry::readValue(key, QStringLiteral("threadingmodel"), &v));
    EXPECT_EQ(v, QStringLiteral("Apartment"));
    EXPECT_TRUE(win::Registry::deleteKey(key));
    EXPECT_FALSE(win::Registry::keyExists(key));
    qunsetenv("CORVELLO_REGISTRY");
}

TEST(Application, TerminationRequestedBeforeTheLoopEndsItAtOnce)
{
    // A request set before the loop starts makes it return 0 at once.
    win::resetTerminateRequest();
    win::requestTerminate();
    EXPECT_EQ(win::runMessageLoop(), 0);
    win::resetTerminateRequest();
}

// The system's stop signals: the handler only notes them; the first is answered on the main
// thread once events are processed (inside a nested loop here), later ones change nothing.
// From then on every event loop ends at once, one started later too, and boxes are answered
// unseen, from a worker thread too without waiting for the main thread.
TEST(Application, StopSignalIsAnsweredOnceOnTheMainThread)
{
    testing_support::FakeMessageBox boxes;
    win::installStopSignals();
    int answered = 0;
    bool onMainThread = false;
    win::watchStopSignals([&] {
        ++answered;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        win::endEventLoops();
    });
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        win::resetTerminateRequest();
        answered = 0;
        ::raise(number);
        ::raise(number);
        EXPECT_EQ(answered, 0) << "nothing runs inside the handler";
        EXPECT_FALSE(win::stopRequested());
        // Known at once, before the answer: a wait cut short by it reports nothing.
        EXPECT_TRUE(win::stopSignalled());
        EXPECT_EQ(win::appMessageBox(QStringLiteral("before the answer")), win::IdOk);
        EXPECT_TRUE(boxes.texts().isEmpty());

        QEventLoop modal;
        // Exits with 1 after 20 seconds if the answer never comes; 0 means endEventLoops ended it.
        QTimer::singleShot(20000, &modal, [&] { modal.exit(1); });
        EXPECT_EQ(modal.exec(), 0);
        EXPECT_EQ(answered, 1);
        EXPECT_TRUE(onMainThread);
        EXPECT_TRUE(win::stopRequested());
        EXPECT_TRUE(win::terminateRequested());
        QEventLoop later;
        // A loop started after the answer returns -1 at once.
        EXPECT_EQ(later.exec(), -1) << "a loop started later ends at once";

        ::raise(number);
        QCoreApplication::processEvents();
        EXPECT_EQ(answered, 1);

        // Expected unseen answers: Ok gives IdOk, YesNo gives IdNo, OkCancel and YesNoCancel give
        // IdCancel.
        const std::pair<win::MbButtons, int> unseen[]
            = {{win::MbButtons::Ok, win::IdOk}, {win::MbButtons::YesNo, win::IdNo},
                {win::MbButtons::OkCancel, win::IdCancel}, {win::MbButtons::YesNoCancel, win::IdCancel}};
        for (const auto &[buttons, answer] : unseen)
            EXPECT_EQ(
                win::messageBox({QStringLiteral("?"), QStringLiteral("提示"), win::MbIcon::None, buttons}), answer);
        std::atomic<int> fromWorker {0};
        QThread *t = QThread::create([&] { fromWorker = win::appMessageBox(QStringLiteral("from worker")); });
        t->start();
        EXPECT_TRUE(t->wait(10000)) << "a worker waits for no box";
        delete t;
        EXPECT_EQ(fromWorker.load(), win::IdOk);
        EXPECT_TRUE(boxes.texts().isEmpty());

        // The message loop, when it comes, ends at once.
        EXPECT_EQ(win::runMessageLoop(), 0);
    }
    // A child made by fork alone is not the program: the signals end it as any process.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The pipe byte makes the parent wait until the child is running; the child exits with 3 only
    // if the signal does not end it.
    const pid_t child = ::fork();
    if (child == 0) {
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        ::sleep(10);
        ::_exit(3);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

    // Clears the terminate request the signals set.
    win::resetTerminateRequest();
    // The test program answers these as usual again.
    for (const int number : {SIGTERM, SIGHUP, SIGINT})
        std::signal(number, SIG_DFL);
}

TEST(WorkerThreads, RunningWorkersAreAskedToStopAndJoined)
{
    // The worker spins until interruption is requested; stopAllWorkers requests it and joins
    // within 5000 ms.
    QThread *t = QThread::create([] {
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(1);
    });
    win::trackWorker(t);
    t->start();
    EXPECT_TRUE(win::stopAllWorkers(5000));
    EXPECT_TRUE(t->isFinished());
    delete t;
    // A finished worker no longer counts as running.
    EXPECT_EQ(win::runningWorkerCount(), 0);
}

} // namespace
