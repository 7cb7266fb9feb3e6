/*
 * Sets up and runs the built client as a child program for tests. prepareClientFolder lays out the
 * folder first, ClientEnvironment::make builds the child's environment, and ClientProcess starts
 * the program there and kills it on destruction if it is still running. Standard output is
 * gathered into m_out by both window() and errorsReach(), and standard error into m_err by
 * errors(). This way what one call reads stays visible to the others.
 */
#include "tests/support/BuiltClient.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/flash/FlashClass.h"
#include "platform/win/Registry.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/XDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/prctl.h>

namespace testing_support {

namespace {

// Upper bound, in milliseconds, for window() and errorsReach() to see what they wait for.
constexpr int kWaitMs = 60000;

QString registryOf(const QString &folder)
{
    return folder + QStringLiteral("/registry.ini");
}

} // namespace

bool prepareClientFolder(const QString &folder, const QString &platformUrl, QString *error)
{
    const auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
    QDir root(folder);
    root.mkpath(QStringLiteral("Data"));
    root.mkpath(QStringLiteral("log"));
    // A copy, not a link: whatever a test lets replace it leaves the build alone.
    const QString exe = root.filePath(QStringLiteral("Corvello.exe"));
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier run is removed
    // first.
    QFile::remove(exe);
    if (!QFile::copy(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Corvello.exe"), exe))
        return fail(QStringLiteral("cannot copy the client to ") + exe);
    const QString database = root.filePath(QStringLiteral("Data/Tavinor.sdb"));
    // A database already in the folder is kept, so a test may put its own there before calling.
    if (!QFileInfo::exists(database) && !QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), database))
        return fail(QStringLiteral("cannot copy the delivered database"));
    // Gives the owner read and write, whatever permissions the copy carried, since the client
    // writes to it.
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    QFile::link(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/pic"), root.filePath(QStringLiteral("pic")));
    // The Flash control counts as registered, so the client goes straight to its window.
    const QByteArray previous = qgetenv("CORVELLO_REGISTRY");
    // The variable is set only around this one write and then put back as it was, so the write
    // lands in the folder's registry file and the test process's own setting is unchanged
    // afterwards.
    qputenv("CORVELLO_REGISTRY", registryOf(folder).toLocal8Bit());
    const bool registered = win::Registry::writeValue(QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), exe);
    if (previous.isNull())
        qunsetenv("CORVELLO_REGISTRY");
    else
        qputenv("CORVELLO_REGISTRY", previous);
    if (!registered)
        return fail(QStringLiteral("cannot register the Flash control"));
    // With no platform the delivered addresses stay as they are.
    if (platformUrl.isEmpty())
        return true;
    // Every address kept in SysParams keeps its path and gets the platform's scheme, host and
    // port, as scripts/run rewrites them.
    db::Connection conn;
    if (!conn.open(database, db::databasePassword())
        || conn.execute(QStringLiteral("UPDATE SysParams SET ParamValue = :base || substr(ParamValue, 7 + "
                                       "instr(substr(ParamValue, 8), '/')) WHERE ParamValue LIKE 'http://%' AND "
                                       "instr(substr(ParamValue, 8), '/') > 0"),
               {{QStringLiteral("base"), platformUrl}})
            < 0)
        return fail(QStringLiteral("cannot point the database at the platform: ") + conn.lastError());
    return true;
}

QProcessEnvironment ClientEnvironment::make() const
{
    QProcessEnvironment env = childProgramEnvironment(runtimeDir);
    // Qt's own offscreen screen is below the client's minimum.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=" CORVELLO_OFFSCREEN_CONFIG));
    if (display)
        display->addTo(env, runtimeDir);
    if (!boxesOnStandardError)
        env.remove(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR"));
    env.insert(QStringLiteral("CORVELLO_REPORT_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("CORVELLO_REGISTRY"), registryOf(folder));
    // One free port serves as a dead address for both the platform, when none is given, and FTP.
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(unusedLocalPort());
    env.insert(
        QStringLiteral("CORVELLO_PLATFORM"), platformUrl.isEmpty() ? QStringLiteral("http://") + nowhere : platformUrl);
    env.insert(QStringLiteral("CORVELLO_FTP"), nowhere);
    if (cycleMs > 0)
        env.insert(QStringLiteral("CORVELLO_CYCLE_MS"), QString::number(cycleMs));
    // An inherited value is dropped first, so zero really leaves the program's own wait.
    env.remove(QStringLiteral("CORVELLO_BUSY_TIMEOUT_MS"));
    if (busyTimeoutMs > 0)
        env.insert(QStringLiteral("CORVELLO_BUSY_TIMEOUT_MS"), QString::number(busyTimeoutMs));
    return env;
}

ClientProcess::ClientProcess(const ClientEnvironment &env)
{
    m_process.setProcessEnvironment(env.make());
    m_process.setWorkingDirectory(env.folder);
    // A test that is killed takes its client with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(env.folder + QStringLiteral("/Corvello.exe"), {});
    // Waiting here makes pid() and signal() refer to a started process.
    m_process.waitForStarted();
}

ClientProcess::~ClientProcess()
{
    // The child is killed and waited for, up to ten seconds, so it does not outlive the object.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

quint32 ClientProcess::window(const QByteArray &className)
{
    // Report lines look like "shown <class> <number>"; the trailing space keeps a class name from
    // matching a longer one that starts with it.
    const QByteArray line = "shown " + className + ' ';
    const QDeadlineTimer deadline(kWaitMs);
    // The whole buffer is searched on each pass, so the first matching line wins and a later call
    // for the same class returns the same window. The loop also stops once the client is no longer
    // running.
    while (!m_out.contains(line) && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        m_out += m_process.readAllStandardOutput();
    }
    const qsizetype at = m_out.indexOf(line);
    if (at < 0)
        return 0;
    const qsizetype end = m_out.indexOf('\n', at);
    // For "shown Main 42\n" the number starts right after the prefix and runs to the newline,
    // giving 42; text that is not a number gives 0 from toUInt.
    return m_out.mid(at + line.size(), end - at - line.size()).toUInt();
}

void ClientProcess::signal(int number) const
{
    ::kill(pid_t(m_process.processId()), number);
}

::testing::AssertionResult ClientProcess::endsInOrder(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Only the wait is timed; a process that has already ended is judged at once.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return ::testing::AssertionFailure() << "still running after " << timeoutMs << " ms";
    if (m_process.exitStatus() != QProcess::NormalExit)
        return ::testing::AssertionFailure() << "ended by signal " << m_process.exitCode();
    if (m_process.exitCode() != 0)
        return ::testing::AssertionFailure() << "exit status " << m_process.exitCode() << "\n" << errors().constData();
    return ::testing::AssertionSuccess() << "ended in " << clock.elapsed() << " ms";
}

QByteArray ClientProcess::errors()
{
    // Appends only what is new, so repeated calls return everything written since the start.
    m_err += m_process.readAllStandardError();
    return m_err;
}

bool ClientProcess::errorsReach(const QByteArray &text, int times)
{
    const QDeadlineTimer deadline(kWaitMs);
    // Counts occurrences in all of standard error so far, so times counts repeats. The final check
    // also sees text that came with the last read or after the process ended.
    while (errors().count(text) < times && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // Reads whatever either channel has; what comes on standard output is kept for window().
        m_process.waitForReadyRead(100);
        m_out += m_process.readAllStandardOutput();
    }
    return errors().count(text) >= times;
}

} // namespace testing_support
