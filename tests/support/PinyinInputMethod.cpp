/*
 * Starts fcitx5 for one test under a throwaway home folder holding a written configuration, and
 * tells through fcitx5-remote whether it answers. execInOwnSessionBus must run first: it sets a
 * marker variable and replaces the process by dbus-run-session running this same program, and the
 * constructor refuses to start fcitx5 when that marker is absent. The constructor stops at the
 * first failure and keeps its reason in m_error; composingInFocus then answers false at once.
 * focusState runs fcitx5-remote in the daemon's own environment, so both reach the same bus and X
 * server.
 */
#include "tests/support/PinyinInputMethod.h"

#include "tests/support/XDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

namespace {

// Set just before execv and inherited by the replacing process, so there inOwnSessionBus is true.
const char kMarker[] = "CORVELLO_TEST_SESSION_BUS";
// Used twice, once for the start and once for the first answer, so the constructor can wait up to
// 60 seconds.
constexpr int kStartTimeoutMs = 30000;

// Two input methods in the group as a desktop sets them up: the keyboard when off, pinyin
// when on. On from the start, no trigger key needed; no pop-up naming the input method
// where the candidates go; the composition shown in the entry, not in fcitx's window.
const char kProfile[] = "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                        "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                        "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                        "[GroupOrder]\n0=Default\n";
const char kConfig[] = "[Behavior]\nActiveByDefault=True\nShareInputState=No\nPreeditEnabledByDefault=True\n"
                       "ShowInputMethodInformation=False\nshowInputMethodInformationWhenFocusIn=False\n";
// No guesses after a commit: the candidate window shows only while composing.
const char kPinyin[] = "PredictionEnabled=False\nCloudPinyinEnabled=False\n";
// Passed after --disable=all, so only these addons load.
const char kAddons[] = "dbus,dbusfrontend,xcb,classicui,keyboard,pinyin,punctuation";

// True only when the file opened and every byte of text was written; a folder that mkpath could
// not make shows up as the open failing.
bool writeFile(const QString &path, const char *text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == qint64(std::strlen(text));
}

} // namespace

bool inOwnSessionBus()
{
    return !qEnvironmentVariableIsEmpty(kMarker);
}

QString execInOwnSessionBus(char **argv)
{
    const QByteArray runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).toLocal8Bit();
    if (runner.isEmpty())
        return QStringLiteral("dbus-run-session is not installed");
    // The canonical target of /proc/self/exe is this program's real file, so the replacing process
    // runs the same binary whatever argv[0] was.
    const QByteArray self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toLocal8Bit();
    QByteArray config = QByteArrayLiteral("--config-file=" CORVELLO_SESSION_BUS_CONFIG);
    QByteArray separator = QByteArrayLiteral("--");
    // The arguments become: runner, the config option, "--", this program, then argv[1] onwards;
    // the pointers stay valid because the byte arrays live until execv.
    std::vector<char *> args {
        const_cast<char *>(runner.constData()), config.data(), separator.data(), const_cast<char *>(self.constData())};
    for (char **a = argv + 1; *a; ++a)
        args.push_back(*a);
    // execv needs the list to end with a null pointer.
    args.push_back(nullptr);
    qputenv(kMarker, "1");
    ::execv(runner.constData(), args.data());
    // Reached only when execv returned, so errno is its failure.
    return QStringLiteral("dbus-run-session did not start: ") + QString::fromLocal8Bit(std::strerror(errno));
}

PinyinInputMethod::PinyinInputMethod(const XDisplay &display)
{
    if (!inOwnSessionBus()) {
        m_error = QStringLiteral("not in a session bus of the test's own");
        return;
    }
    if (display.name().isEmpty()) {
        m_error = QStringLiteral("no X server");
        return;
    }
    const QString config = m_home.filePath(QStringLiteral(".config"));
    if (!m_home.isValid() || !writeFile(config + QStringLiteral("/fcitx5/profile"), kProfile)
        || !writeFile(config + QStringLiteral("/fcitx5/config"), kConfig)
        || !writeFile(config + QStringLiteral("/fcitx5/conf/pinyin.conf"), kPinyin)) {
        m_error = QStringLiteral("cannot write fcitx5's configuration");
        return;
    }
    // The XDG folders and HOME all point into m_home so fcitx5 reads only the files written above;
    // removing WAYLAND_DISPLAY leaves it the X server named by DISPLAY.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral(".local/state")));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process.setProcessEnvironment(env);
    // Merged so that the readAll in the failure message carries fcitx5's errors as well as its
    // output.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A test that is killed takes it with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(QStringLiteral("fcitx5"),
        {QStringLiteral("--disable=all"), QStringLiteral("--enable=") + QLatin1String(kAddons)});
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("fcitx5 did not start: ") + m_process.errorString();
        return;
    }
    // Ends early either when fcitx5 exits or when fcitx5-remote first prints anything, which means
    // the daemon answers on the bus.
    const bool answers = QTest::qWaitFor(
        [&] { return m_process.state() != QProcess::Running || !focusState().isEmpty(); }, kStartTimeoutMs);
    // A timeout and an early exit both count as failures; the message carries everything fcitx5
    // printed.
    if (!answers || m_process.state() != QProcess::Running)
        m_error = QStringLiteral("fcitx5 did not come up on the session bus:\n")
            + QString::fromLocal8Bit(m_process.readAll());
}

PinyinInputMethod::~PinyinInputMethod()
{
    // Also true when the constructor returned before starting fcitx5.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first with 10 seconds to end, then SIGKILL.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool PinyinInputMethod::composingInFocus(int timeoutMs)
{
    // Polls fcitx5-remote until it prints "2" or timeoutMs passes.
    return m_error.isEmpty() && QTest::qWaitFor([&] { return focusState() == "2"; }, timeoutMs);
}

QByteArray PinyinInputMethod::focusState() const
{
    QProcess remote;
    // The daemon's environment carries the same bus address, DISPLAY and home, so fcitx5-remote
    // asks this daemon.
    remote.setProcessEnvironment(m_process.processEnvironment());
    remote.start(QStringLiteral("fcitx5-remote"), {});
    // A timeout, crash or non-zero exit gives an empty answer, which the constructor's wait reads
    // as not answering yet.
    if (!remote.waitForFinished(10000) || remote.exitStatus() != QProcess::NormalExit || remote.exitCode() != 0)
        return {};
    return remote.readAllStandardOutput().trimmed();
}

} // namespace testing_support
