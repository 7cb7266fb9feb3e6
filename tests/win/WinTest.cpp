#include "platform/win/Application.h"
#include "platform/win/Messages.h"
#include "platform/win/Registry.h"
#include "platform/win/WorkerThreads.h"
#include "tests/support/FakeMessageBox.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class Receiver : public QObject {
public:
    QList<unsigned> received;
    bool event(QEvent *e) override
    {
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
    QThread *t = QThread::create([h] {
        win::postMessage(h, win::WM_USER + 118, 1);
        win::postMessage(h, win::WM_USER + 119);
    });
    t->start();
    t->wait();
    delete t;
    QCoreApplication::sendPostedEvents(r);
    EXPECT_EQ(r->received, (QList<unsigned> {win::WM_USER + 118, win::WM_USER + 119}));
    delete r;
    EXPECT_FALSE(win::isWindow(h));
    EXPECT_FALSE(win::postMessage(h, win::WM_USER + 118));
}

TEST(MessageBoxService, WorkerThreadBlocksUntilTheGuiThreadAnswers)
{
    testing_support::FakeMessageBox boxes;
    boxes.setAnswer(win::IdNo);
    std::atomic<int> result {0};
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
    qputenv("CORVELLO_REGISTRY", (dir.path() + QStringLiteral("/reg.ini")).toLocal8Bit());
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{X}\\InprocServer32");
    QString v;
    EXPECT_FALSE(win::Registry::readValue(key, QString(), &v));
    ASSERT_TRUE(win::Registry::writeValue(key, QString(), QStringLiteral("/p/a=b\\c")));
    ASSERT_TRUE(win::Registry::writeValue(key, QStringLiteral("ThreadingModel"), QStringLiteral("Apartment")));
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
    win::resetTerminateRequest();
    win::requestTerminate();
    EXPECT_EQ(win::runMessageLoop(), 0);
    win::resetTerminateRequest();
}

TEST(WorkerThreads, RunningWorkersAreAskedToStopAndJoined)
{
    QThread *t = QThread::create([] {
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(1);
    });
    win::trackWorker(t);
    t->start();
    EXPECT_TRUE(win::stopAllWorkers(5000));
    EXPECT_TRUE(t->isFinished());
    delete t;
    EXPECT_EQ(win::runningWorkerCount(), 0);
}

} // namespace
