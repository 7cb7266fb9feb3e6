/*
 * Tests the local window messaging layer over real Unix sockets. A title maps to a socket path, a
 * WindowEndpoint listens there, and sendCopyData, postMessage and findWindow reach it by that
 * title. A receiver runs either on a ThreadWindow's own thread, so a blocking sendCopyData can be
 * answered while the test thread waits, or on the test thread's event loop for posted messages.
 * Sockets bound by hand through boundSocket act as silent or dead peers. The last two tests start
 * a child under a temporary path and check that endProgram matches only that exact path, asking
 * the child to end before killing it.
 */
#include "platform/ipc/ProcessList.h"
#include "platform/ipc/endpoint/WindowEndpoint.h"
#include "tests/support/RunningCopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Titles of their own per test, so parallel runs never meet.
QString uniqueTitle(const char *what)
{
    // The process id keeps titles apart between test processes running side by side, and the
    // suffix keeps them apart between tests in one process. Each title also carries spaces and
    // non-ASCII text through socketPath.
    return QStringLiteral("   升级程序 %1 %2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
}

// A socket bound at a title's place by hand, as no window of ours would leave it; -1 when
// the place is taken.
int boundSocket(const QString &title)
{
    // encodeName turns the socket path into local 8-bit bytes, the form bind expects.
    const QByteArray path = QFile::encodeName(ipc::socketPath(title));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // strncpy stops one byte short of sun_path's size, so with addr zeroed the path always ends in
    // NUL; a longer path is cut short.
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    // bind fails when the path's file already exists, so a leftover file also counts as a taken
    // place.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns fd and must close it. The socket file stays on disk after close until it is
    // unlinked.
    return fd;
}

// A window on a thread of its own: the sender blocks while the receiver handles the data.
class ThreadWindow {
public:
    // The endpoint is built inside a call queued to m_context, which lives on m_thread, so its
    // socket belongs to that thread. BlockingQueuedConnection makes the constructor return only
    // after the endpoint exists, so isListening can be read at once.
    explicit ThreadWindow(const QString &title)
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            m_context,
            [this, title] {
                m_window = new ipc::WindowEndpoint(title);
                // The handler runs on the window's thread. The test reads received and receivedTag
                // only after sendCopyData has returned, and that happens only once this handler
                // has answered. The size returned here is the value the sender's call is expected
                // to give back.
                m_window->setCopyDataHandler([this](quint64 dwData, const QByteArray &data) {
                    received = data;
                    receivedTag = dwData;
                    return qint64(data.size());
                });
            },
            Qt::BlockingQueuedConnection);
    }
    // The endpoint is deleted on its own thread while that thread still runs. m_context is deleted
    // only after wait, when no event can reach it any more.
    ~ThreadWindow()
    {
        QMetaObject::invokeMethod(
            m_context, [this] { delete m_window; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }
    bool isListening() const { return m_window->isListening(); }

    QByteArray received;
    // Starts at a value neither test sends as a tag, so a check for 0 or 7 shows the handler
    // really ran.
    quint64 receivedTag = 99;

private:
    QThread m_thread;
    // Members are initialised in declaration order, so m_thread already exists when the QObject is
    // moved onto it.
    QObject *m_context = [this] {
        auto *o = new QObject;
        o->moveToThread(&m_thread);
        return o;
    }();
    ipc::WindowEndpoint *m_window = nullptr;
};

TEST(IpcTest, CopyDataReturnsOnceTheWindowHasHandledIt)
{
    const QString title = uniqueTitle("copy");
    // Before any endpoint exists the title is unknown and a send has no result.
    EXPECT_FALSE(ipc::findWindow(title));
    EXPECT_FALSE(ipc::sendCopyData(title, 0, "x").has_value());
    {
        ThreadWindow window(title);
        ASSERT_TRUE(window.isListening());
        EXPECT_TRUE(ipc::findWindow(title));
        // Raw high bytes and a trailing NUL must arrive unchanged, and the returned count includes
        // the NUL.
        const QByteArray path = QByteArray("/opt/\xc9\xfd\xbc\xb6/Corvello.exe") + '\0';
        EXPECT_EQ(ipc::sendCopyData(title, 0, path), path.size());
        EXPECT_EQ(window.received, path);
        EXPECT_EQ(window.receivedTag, 0u);
        // Titles must match exactly: one added trailing space finds nothing.
        EXPECT_FALSE(ipc::findWindow(title + QStringLiteral(" ")));
        // Data larger than the socket's buffer goes out in parts; the largest a frame takes.
        const QByteArray large(1 << 20, 'x');
        EXPECT_EQ(ipc::sendCopyData(title, 7, large), large.size());
        EXPECT_EQ(window.received, large);
        EXPECT_EQ(window.receivedTag, 7u);
        // One byte past the largest frame is refused outright and gives no result.
        EXPECT_FALSE(ipc::sendCopyData(title, 0, large + 'x').has_value());
    }
    // Destroying the endpoint frees its title, so a later find fails.
    EXPECT_FALSE(ipc::findWindow(title));
}

// A socket that takes the connection but never answers gives no result once the time is up,
// and one that hangs up gives none at once.
TEST(IpcTest, NoAnswerIsNoResult)
{
    const QString title = uniqueTitle("silent");
    const int fd = boundSocket(title);
    ASSERT_GE(fd, 0);
    // The socket listens but nothing ever calls accept, so connections wait in the backlog and get
    // no answer.
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_TRUE(ipc::findWindow(title));
    QElapsedTimer clock;
    clock.start();
    // The fourth argument is the 300 ms limit. The 290 ms bound below allows for timer rounding.
    EXPECT_FALSE(ipc::sendCopyData(title, 0, "abc", 300).has_value());
    EXPECT_GE(clock.elapsed(), 290);

    // With three accepts, the third takes the connection of the send below, and closing it makes
    // that send see a hang-up.
    std::thread closer([fd] {
        // Every connection the earlier calls left waiting, then the one to hang up on.
        for (int i = 0; i < 3; ++i)
            ::close(::accept(fd, nullptr, nullptr));
    });
    clock.restart();
    EXPECT_FALSE(ipc::sendCopyData(title, 0, "abc", 30000).has_value());
    // Ten seconds is a third of the 30 s limit, so passing shows the failure came from the hang-up
    // and not from the timeout.
    EXPECT_LT(clock.elapsed(), 10000);
    closer.join();
    ::close(fd);
    ::unlink(QFile::encodeName(ipc::socketPath(title)).constData());
}

TEST(IpcTest, PostedMessagesArriveThroughTheEventLoop)
{
    const QString title = uniqueTitle("post");
    // This endpoint lives on the test thread, and spy.wait runs that thread's event loop, which is
    // what delivers the posted message.
    ipc::WindowEndpoint window(title);
    ASSERT_TRUE(window.isListening());
    QSignalSpy spy(&window, &ipc::WindowEndpoint::posted);
    ASSERT_TRUE(ipc::postMessage(title, ipc::WM_SIBLINGCLOSE, 0, 0));
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.first().at(0).toUInt(), ipc::WM_SIBLINGCLOSE);
    // Posting to a title with no endpoint returns false.
    EXPECT_FALSE(ipc::postMessage(uniqueTitle("nobody"), ipc::WM_SIBLINGCLOSE));
}

TEST(IpcTest, TitleHeldByALiveWindowIsNotTakenButADeadOnesIs)
{
    const QString title = uniqueTitle("taken");
    {
        ThreadWindow first(title);
        ASSERT_TRUE(first.isListening());
        // A second endpoint on a title whose owner still answers does not listen, and sends still
        // reach the first.
        ipc::WindowEndpoint second(title);
        EXPECT_FALSE(second.isListening());
        EXPECT_EQ(ipc::sendCopyData(title, 0, "abc"), 3);
        EXPECT_EQ(first.received, "abc");
    }

    // A process that died leaves its socket file behind.
    const int fd = boundSocket(title);
    // This bind succeeds only because the first window's socket file was removed when it was
    // destroyed. Closing without unlinking then leaves a file that nothing accepts on.
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A socket file with no listener does not count as a window.
    EXPECT_FALSE(ipc::findWindow(title));
    // A new endpoint takes over the title despite the leftover file.
    ThreadWindow revived(title);
    EXPECT_TRUE(revived.isListening());
    EXPECT_TRUE(ipc::findWindow(title));
}

TEST(IpcTest, ProgramsAreEndedByTheirExactPathOnly)
{
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/Corvello.exe");
    // The child runs under exe, the path that endProgram must match.
    const auto child = testing_support::startCopy(QStringLiteral("sleep"), exe, {QStringLiteral("60")});
    ASSERT_TRUE(child);
    const QStringList others = {
        dir.path() + QStringLiteral("/other/Corvello.exe"),
        dir.path() + QStringLiteral("/Corvello"),
        dir.path() + QStringLiteral("/CORVELLO.EXE"), // paths differ by case
        QStringLiteral("Corvello.exe"),
        dir.path() + QStringLiteral("/./Corvello.exe"),
        QString(),
    };
    for (const QString &other : others) {
        SCOPED_TRACE(other.toStdString());
        // Each near-miss path (another folder, no extension, a different case, a relative path, an
        // unnormalised path, an empty path) ends nothing and leaves the child alive, even with a
        // grace of 0.
        EXPECT_EQ(ipc::endProgram(other, 0), 0);
        EXPECT_TRUE(testing_support::processAlive(child->processId()));
    }
    // The exact path ends one process, and the result counts it.
    EXPECT_EQ(ipc::endProgram(exe, 10000), 1);
    EXPECT_TRUE(child->waitForFinished(10000));
}

// A program is asked to end first; one that does not is killed once the grace has passed.
TEST(IpcTest, ProgramsAreAskedToEndBeforeTheyAreKilled)
{
    // Going by the case names, an empty onTerm gives a child that ignores the request to end.
    struct Case {
        const char *what;
        QString onTerm;
        int graceMs;
        QProcess::ExitStatus status;
    };
    const QList<Case> cases = {
        {"ends when asked", QStringLiteral("exit 7"), 60000, QProcess::NormalExit},
        {"ignores the request", QString(), 300, QProcess::CrashExit},
    };
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/Corvello.exe");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto child = testing_support::startCopy(
            QStringLiteral("bash"), exe, {QStringLiteral("-c"), testing_support::trappingScript(c.onTerm)});
        ASSERT_TRUE(child);
        QElapsedTimer t;
        t.start();
        int waits = 0;
        // The callback is called during the grace period, and a count above zero shows endProgram
        // waited between asking and killing.
        EXPECT_EQ(ipc::endProgram(exe, c.graceMs, [&] { ++waits; }), 1);
        EXPECT_GT(waits, 0);
        ASSERT_TRUE(child->waitForFinished(10000));
        // A killed child reports CrashExit. One that ran its trap exits normally with code 7.
        EXPECT_EQ(child->exitStatus(), c.status);
        if (c.status == QProcess::NormalExit) {
            EXPECT_EQ(child->exitCode(), 7);
            // Ending well before the 60 s grace shows the request alone ended it. The ignoring
            // child instead lasts past its 300 ms grace.
            EXPECT_LT(t.elapsed(), c.graceMs);
        } else {
            EXPECT_GE(t.elapsed(), c.graceMs);
        }
    }
}

} // namespace
