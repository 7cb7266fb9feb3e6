// The real programs as the student runs them: the updater ended in the middle of an install
// (killed or asked to stop), records the next start must refuse, a program folder without
// working locks, a full disk at the next start. strace stops or breaks the programs where a
// test wants it, from outside them.
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"
#include "platform/install/InstallRecord.h"
#include "platform/ipc/ProcessList.h"
#include "tests/support/BuiltClient.h"
#include "tests/support/ZipBuilder.h"
#include "tests/updater/UpdaterFixtures.h"
#include "updater/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using install::InstallRecord;

namespace {

constexpr int kWaitMs = 60000;
const QStringList kEntries = {QStringLiteral("UpdateSql"), QStringLiteral("Corvello.exe"), QStringLiteral("Update.exe"),
    QStringLiteral("readme.txt"), QStringLiteral("Update.xml")};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The process running the program at this path, also once a new file took its name; 0 when
// none.
qint64 runningPid(const QString &exe)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString running = QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"));
        running.remove(QStringLiteral(" (deleted)"));
        if (running == exe)
            return pid.toLongLong();
    }
    return 0;
}

// The state letter /proc gives a process: "Z" a zombie, "t" or "T" stopped; 0 when gone.
char stateOf(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 ? stat.at(close + 2) : 0;
}

// Ended now or within the wait (QProcess::waitForFinished is false for a process it saw end).
bool finishes(QProcess &process)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(kWaitMs);
}

bool ended(qint64 pid)
{
    const char state = stateOf(pid);
    return state == 0 || state == 'Z';
}

// Every entry below folder with the sha256 of its bytes ("->target" for links), but the logs
// a start of the client writes and the database's files of the moment.
QMap<QString, QByteArray> digest(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = p.mid(folder.size() + 1);
        if (rel.startsWith(QLatin1String("log/")) || rel.endsWith(QLatin1String("-wal"))
            || rel.endsWith(QLatin1String("-shm")))
            continue;
        const QFileInfo info(p);
        if (info.isSymLink())
            files.insert(rel, "->" + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            files.insert(rel + '/', {});
        else
            files.insert(rel, QCryptographicHash::hash(readFile(p), QCryptographicHash::Sha256).toHex());
    }
    return files;
}

// The entries that differ between two digests, named; empty when none.
std::string changed(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
{
    QStringList names;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key(), "<gone>") != it.value())
            names.append(it.key());
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            names.append(it.key() + QStringLiteral(" (new)"));
    }
    return names.join(' ').toStdString();
}

// strace as the tests run it: on every process the client starts, its own output aside.
QStringList traced(const QString &output, const QStringList &what)
{
    return QStringList({QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), output}) + what;
}

class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && runtime.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()
            || QProcess::execute(QStringLiteral("strace"),
                   {QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")})
                != 0)
            GTEST_SKIP() << "strace cannot trace here (scripts/setup installs it)";
        oldClient = readFile(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Corvello.exe"));
        oldUpdater = readFile(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Update.exe"));
        ASSERT_FALSE(oldClient.isEmpty() || oldUpdater.isEmpty());
        // A program runs the same with bytes after its end: these are the new versions.
        newClient = oldClient + "\nversion 2.0.0.0\n";
        newUpdater = oldUpdater + "\nversion 2.0.0.0\n";
    }
    void TearDown() override
    {
        // Whatever the run left running (or stopped) lives in this test's own folder.
        ipc::endProgram(program(QStringLiteral("Update.exe")), 0);
        ipc::endProgram(program(QStringLiteral("Corvello.exe")), 0);
    }

    // The program folder with the version 1.0.0.0 installed and, unless empty, a package of
    // these files waiting.
    void layOut(const QList<testing_support::ZipEntry> &package)
    {
        QString error;
        ASSERT_TRUE(testing_support::prepareClientFolder(program(), QString(), &error)) << error.toStdString();
        QFile updater(program(QStringLiteral("Update.exe")));
        ASSERT_TRUE(updater.open(QIODevice::WriteOnly) && updater.write(oldUpdater) == oldUpdater.size());
        updater.close();
        updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (package.isEmpty())
            return;
        QByteArray files;
        for (const testing_support::ZipEntry &e : package) {
            files += "<file name=\"" + e.name + "\" path=\""
                + (e.name == "UpdateSql"         ? "Data\\"
                        : e.name == "readme.txt" ? "Docs\\"
                        : e.name == "guide.txt"  ? "Docs\\Guide\\"
                                                 : "")
                + "\"/>";
        }
        QList<testing_support::ZipEntry> entries = package;
        entries.append({.name = "Update.xml",
            .data = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update><version>2.0.0.0</version><files>" + files
                + "</files></update>\n"});
        ASSERT_TRUE(testing_support::writeZip(program(QStringLiteral("Tavinor.sky")), entries));
    }
    QList<testing_support::ZipEntry> wholePackage() const
    {
        return {
            {.name = "UpdateSql", .data = "insert into SysParams(ParamKey,ParamValue) values('Installed','yes')\r\n"},
            {.name = "Corvello.exe", .data = newClient}, {.name = "Update.exe", .data = newUpdater},
            {.name = "readme.txt", .data = "2.0"}};
    }

    QString program(const QString &rel = QString()) const
    {
        return dir.path() + QStringLiteral("/program") + (rel.isEmpty() ? QString() : '/' + rel);
    }
    QString log(int start) const { return dir.path() + QStringLiteral("/start%1.txt").arg(start); }
    QString traceLog(int start) const { return dir.path() + QStringLiteral("/trace%1.txt").arg(start); }

    // The client started from its folder, under strace when asked; its output, and that of
    // the programs it starts, goes to a file, as they outlive it.
    std::unique_ptr<QProcess> startClient(int start, const QStringList &strace = {})
    {
        testing_support::ClientEnvironment env;
        env.folder = program();
        env.runtimeDir = runtime.path();
        auto client = std::make_unique<QProcess>();
        client->setProcessEnvironment(env.make());
        client->setWorkingDirectory(program());
        client->setStandardOutputFile(log(start), QIODevice::Append);
        client->setStandardErrorFile(log(start), QIODevice::Append);
        client->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        if (strace.isEmpty())
            client->start(program(QStringLiteral("Corvello.exe")), {});
        else
            client->start(QStringLiteral("strace"),
                traced(traceLog(start), strace)
                    + QStringList({QStringLiteral("--"), program(QStringLiteral("Corvello.exe"))}));
        EXPECT_TRUE(client->waitForStarted());
        return client;
    }

    // Waits until the client is at its sign-in window, straight away or after the updater
    // installed and started it again, and no updater runs.
    ::testing::AssertionResult signedInWindow(int start)
    {
        if (QTest::qWaitFor(
                [&] {
                    return readFile(log(start)).contains("shown TFrmLogin ")
                        && runningPid(program(QStringLiteral("Update.exe"))) == 0;
                },
                kWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << readFile(log(start)).constData();
    }

    // The updater run by the client, stopped right after it put the new file in place;
    // 0 when it did not stop there.
    qint64 stoppedAfterPlacing(const QString &file, int start)
    {
        const qint64 size = file == QLatin1String("Update.exe") ? newUpdater.size() : newClient.size();
        qint64 pid = 0;
        const bool stopped = QTest::qWaitFor(
            [&] {
                pid = runningPid(program(QStringLiteral("Update.exe")));
                return pid > 0 && QFileInfo(program(file)).size() == size
                    && (stateOf(pid) == 't' || stateOf(pid) == 'T');
            },
            kWaitMs);
        EXPECT_TRUE(stopped) << readFile(log(start)).constData();
        return stopped ? pid : 0;
    }

    // A client stands at its place, whichever version, ready to start.
    ::testing::AssertionResult startable() const
    {
        const QFileInfo info(program(QStringLiteral("Corvello.exe")));
        const QByteArray bytes = readFile(info.filePath());
        if (!info.isFile() || !info.isExecutable() || (bytes != oldClient && bytes != newClient))
            return ::testing::AssertionFailure() << "no whole client at its place";
        if (readFile(program(QStringLiteral("Update.exe"))) != oldUpdater
            && readFile(program(QStringLiteral("Update.exe"))) != newUpdater)
            return ::testing::AssertionFailure() << "no whole updater at its place";
        return ::testing::AssertionSuccess();
    }

    QString version() const
    {
        db::Connection conn;
        db::Recordset rs;
        if (!conn.open(program(QStringLiteral("Data/Tavinor.sdb")), db::databasePassword())
            || !rs.open(conn, QStringLiteral("select ParamValue from SysParams where ParamKey='Version'")))
            return QStringLiteral("<cannot read>");
        return rs.isEmpty() ? QStringLiteral("<none>") : rs.field(0).asString();
    }

    // The new version in place, stamped once, and nothing of the install left over.
    void expectInstalled() const
    {
        EXPECT_EQ(readFile(program(QStringLiteral("Corvello.exe"))), newClient);
        EXPECT_EQ(readFile(program(QStringLiteral("Update.exe"))), newUpdater);
        EXPECT_EQ(readFile(program(QStringLiteral("Docs/readme.txt"))), "2.0");
        EXPECT_EQ(version(), QStringLiteral("2.0.0.0"));

        QStringList left;
        QDirIterator it(program(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        QStringList formerUpdaters;
        while (it.hasNext()) {
            const QString rel = it.next().mid(program().size() + 1);
            const QString name = QFileInfo(rel).fileName();
            // The client keeps files of its own in Temp; what the package holds must not stay.
            const bool unpacked = rel.startsWith(QLatin1String("Temp/"))
                && (kEntries.contains(name, Qt::CaseInsensitive) || name.startsWith(QLatin1String(".unzip-")));
            if (name.startsWith(QLatin1String(".former-")) || name.startsWith(QLatin1String(".update-"))
                || name.startsWith(QLatin1String("Tavinor.sky"), Qt::CaseInsensitive) || unpacked)
                left.append(rel);
            if (QRegularExpression(QStringLiteral("^Update\\.exe\\d{14}$")).match(rel).hasMatch())
                formerUpdaters.append(rel);
        }
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        // The updater's former self stays beside it, once.
        ASSERT_EQ(formerUpdaters.size(), 1) << formerUpdaters.join(' ').toStdString();
        EXPECT_EQ(readFile(program(formerUpdaters.first())), oldUpdater);
    }

    // strace's words for stopping the updater right after it renamed the whole package's new
    // file onto file. strace matches a rename(2) by its first path: the new file's own name.
    QStringList stopAfterRenameOnto(const QString &file) const
    {
        const QList<testing_support::ZipEntry> entries = wholePackage();
        qsizetype i = 0;
        while (i < entries.size() && entries[i].name != file.toUtf8())
            ++i;
        return {QStringLiteral("-P"), program(InstallRecord::freshName(i)), QStringLiteral("-P"), program(file),
            QStringLiteral("-e"), QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
            QStringLiteral("inject=rename,renameat,renameat2:signal=SIGSTOP")};
    }

    QTemporaryDir dir;
    QTemporaryDir runtime; // the sockets and the single-instance lock of this run only
    QByteArray oldClient, newClient, oldUpdater, newUpdater;
};

struct Stop {
    const char *file; // the file the updater has just replaced
    int signal;
};

void PrintTo(const Stop &stop, std::ostream *os)
{
    *os << stop.file << (stop.signal == SIGKILL ? " killed" : " terminated");
}

class InterruptedInstallTest : public InstallFixture, public ::testing::WithParamInterface<Stop> { };

TEST_P(InterruptedInstallTest, NextStartEndsWithTheNewVersion)
{
    const Stop stop = GetParam();
    layOut(wholePackage());
    // The client hands the package over and ends; the updater stops right after the rename.
    const auto first = startClient(1, stopAfterRenameOnto(QString::fromLatin1(stop.file)));
    const qint64 updater = stoppedAfterPlacing(QString::fromLatin1(stop.file), 1);
    ASSERT_GT(updater, 0);
    EXPECT_TRUE(startable());

    // No other program takes back or begins an install while this one runs.
    EXPECT_EQ(InstallRecord::recover(program()), InstallRecord::Recovery::Busy);
    updater::UpdateInstaller second(program());
    EXPECT_EQ(second.install(), updater::UpdateInstaller::Result::Failed);
    EXPECT_TRUE(QFileInfo::exists(program(QStringLiteral("Tavinor.sky"))));

    ASSERT_EQ(::kill(pid_t(updater), stop.signal), 0);
    ASSERT_EQ(::kill(pid_t(updater), SIGCONT), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(updater); }, kWaitMs)) << readFile(log(1)).constData();
    ASSERT_TRUE(finishes(*first)) << readFile(log(1)).constData() << readFile(traceLog(1)).constData();
    EXPECT_TRUE(startable());
    if (stop.signal == SIGKILL) {
        EXPECT_TRUE(QFileInfo::exists(program(InstallRecord::fileName())));
    } else {
        // Asked to stop, it completed the install first, and started no client.
        expectInstalled();
        EXPECT_EQ(runningPid(program(QStringLiteral("Corvello.exe"))), 0);
    }

    // The next start: the client comes to its sign-in window, straight away or after the
    // updater installed what was taken back and started it again.
    const auto client = startClient(2);
    ASSERT_TRUE(signedInWindow(2));
    expectInstalled();
    EXPECT_FALSE(readFile(log(2)).contains("请检查升级程序是否存在"));
    // The new version's statements ran once, at its first start, not before.
    db::Connection conn;
    db::Recordset rs;
    ASSERT_TRUE(conn.open(program(QStringLiteral("Data/Tavinor.sdb")), db::databasePassword()));
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select ParamValue from SysParams where ParamKey='Installed'")));
    EXPECT_EQ(rs.recordCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("Data/UpdateSql"))));
    client->kill();
    client->waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(AfterEachRename, InterruptedInstallTest,
    ::testing::Values(Stop {"Corvello.exe", SIGKILL}, Stop {"Corvello.exe", SIGTERM}, Stop {"Update.exe", SIGKILL},
        Stop {"Update.exe", SIGTERM}),
    [](const ::testing::TestParamInfo<Stop> &info) {
        return QString::fromLatin1(info.param.file).remove(QStringLiteral(".exe")).toStdString()
            + (info.param.signal == SIGKILL ? "Killed" : "Terminated");
    });

using RecoveryTest = InstallFixture;

// On a program folder where flock fails as on NFS without its lock service, an install cut
// short is still taken back at the next start and the package installed whole, once.
TEST_F(RecoveryTest, WithoutWorkingLocksTheNextStartEndsTheInstall)
{
    layOut(wholePackage());
    const auto first = startClient(1, stopAfterRenameOnto(QStringLiteral("Corvello.exe")));
    const qint64 updater = stoppedAfterPlacing(QStringLiteral("Corvello.exe"), 1);
    ASSERT_GT(updater, 0);
    ASSERT_EQ(::kill(pid_t(updater), SIGKILL), 0);
    ASSERT_TRUE(finishes(*first));
    ASSERT_TRUE(QFileInfo::exists(program(InstallRecord::fileName())));

    // Only these calls stop the programs (a seccomp filter): stopped at every call, on a loaded
    // machine they are slowed past the updater's periodic pass, which then ends the client
    // before it has handed over.
    const auto client = startClient(2,
        {QStringLiteral("--seccomp-bpf"), QStringLiteral("-e"), QStringLiteral("trace=flock,execve"),
            QStringLiteral("-e"), QStringLiteral("inject=flock:error=EBADF")});
    ASSERT_TRUE(signedInWindow(2));
    expectInstalled();
    const QByteArray trace = readFile(traceLog(2));
    EXPECT_TRUE(trace.contains("EBADF (Bad file descriptor) (INJECTED)"));
    // One hand-off and one start again: no restart loop.
    EXPECT_EQ(trace.count("execve(\"" + QFile::encodeName(program(QStringLiteral("Corvello.exe"))) + "\""), 2)
        << trace.constData();
    EXPECT_EQ(trace.count("execve(\"" + QFile::encodeName(program(QStringLiteral("Update.exe"))) + "\""), 1)
        << trace.constData();
    client->kill();
    client->waitForFinished();
}

// The student starts the client again while the updater installs (a double click), and the
// updater too: the client hands over and ends, the second updater leaves, and the updater
// that installs starts the client once, which comes to its sign-in.
TEST_F(RecoveryTest, SecondStartDuringTheInstallEndsWithOneClient)
{
    layOut(wholePackage());
    // The first start's updater stops right after it placed the new client; every start of
    // the client there is traced too.
    QStringList stop = stopAfterRenameOnto(QStringLiteral("Corvello.exe"));
    stop.replaceInStrings(
        QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("trace=rename,renameat,renameat2,execve"));
    const auto first = startClient(1, stop);
    const qint64 updater = stoppedAfterPlacing(QStringLiteral("Corvello.exe"), 1);
    ASSERT_GT(updater, 0);

    // The second start finds the install running, by the lock the updater holds.
    const auto second = startClient(2,
        {QStringLiteral("--seccomp-bpf"), QStringLiteral("-y"), QStringLiteral("-e"),
            QStringLiteral("trace=flock,execve")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray trace = readFile(traceLog(2));
            return trace.contains("corvello-install-") && trace.contains("LOCK_EX|LOCK_NB) = -1 EAGAIN");
        },
        kWaitMs))
        << readFile(log(2)).constData() << readFile(traceLog(2)).constData();
    // An updater started by hand meanwhile leaves at once, without a word.
    {
        testing_support::ClientEnvironment env;
        env.folder = program();
        env.runtimeDir = runtime.path();
        QProcess another;
        another.setProcessEnvironment(env.make());
        another.setWorkingDirectory(program());
        another.start(program(QStringLiteral("Update.exe")), {});
        ASSERT_TRUE(another.waitForFinished(kWaitMs));
        EXPECT_EQ(another.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(another.exitCode(), 0);
        const QByteArray said = another.readAllStandardError() + another.readAllStandardOutput();
        EXPECT_FALSE(said.contains("提示")) << said.constData();
        EXPECT_TRUE(stateOf(updater) == 't' || stateOf(updater) == 'T') << "the installing updater still stopped";
        // Nor did it end the client that waits to hand over.
        EXPECT_GT(runningPid(program(QStringLiteral("Corvello.exe"))), 0);
    }
    ASSERT_EQ(::kill(pid_t(updater), SIGCONT), 0);

    ASSERT_TRUE(signedInWindow(1));
    ASSERT_TRUE(finishes(*second)) << readFile(log(2)).constData();
    EXPECT_EQ(runningPid(program(QStringLiteral("Update.exe"))), 0);
    expectInstalled();
    const QByteArray output = readFile(log(1)) + readFile(log(2));
    EXPECT_EQ(output.count("shown TFrmLogin "), 1) << output.constData();
    int clients = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"));
        clients += exe.remove(QStringLiteral(" (deleted)")) == program(QStringLiteral("Corvello.exe")) ? 1 : 0;
    }
    EXPECT_EQ(clients, 1);
    // The first start and the updater's one start of the client again.
    const QByteArray trace = readFile(traceLog(1));
    EXPECT_EQ(trace.count("execve(\"" + QFile::encodeName(program(QStringLiteral("Corvello.exe"))) + "\""), 2)
        << trace.constData();
    ipc::endProgram(program(QStringLiteral("Corvello.exe")), 0);
    EXPECT_TRUE(finishes(*first));
}

// Killed after the version was committed and before the record said so, then the next start
// on a full disk: the version row and the files stay one version.
TEST_F(RecoveryTest, KilledAfterTheVersionThenAFullDisk)
{
    QDir().mkpath(program());
    const updater_testing::SmallDisk disk(program(), "320m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    layOut({{.name = "readme.txt", .data = "2.0"}});
    // The record's writes: itself, the new file's identity, then its "done".
    const auto first = startClient(1,
        {QStringLiteral("-P"), program(InstallRecord::fileName()), QStringLiteral("-e"), QStringLiteral("trace=write"),
            QStringLiteral("-e"), QStringLiteral("inject=write:error=EIO:signal=SIGKILL:when=3")});
    ASSERT_TRUE(finishes(*first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runningPid(program(QStringLiteral("Update.exe"))) == 0; }, kWaitMs));
    ASSERT_TRUE(QFileInfo::exists(program(InstallRecord::fileName()))) << readFile(log(1)).constData();
    ASSERT_EQ(version(), QStringLiteral("2.0.0.0"));

    disk.fill(program(QStringLiteral("filler")));
    const auto client = startClient(2);
    // Signed in, or ended by what the full disk refused it; either way nothing is left running.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (readFile(log(2)).contains("shown TFrmLogin ") || client->state() == QProcess::NotRunning)
                && runningPid(program(QStringLiteral("Update.exe"))) == 0;
        },
        kWaitMs))
        << readFile(log(2)).constData();
    client->kill();
    client->waitForFinished();
    // The client the updater may have started again.
    ipc::endProgram(program(QStringLiteral("Corvello.exe")), 0);
    QFile::remove(program(QStringLiteral("filler")));
    EXPECT_EQ(version(), QStringLiteral("2.0.0.0"));
    EXPECT_EQ(readFile(program(QStringLiteral("Docs/readme.txt"))), "2.0");

    // With room again, the start after ends the install.
    const auto third = startClient(3);
    ASSERT_TRUE(signedInWindow(3));
    EXPECT_FALSE(QFileInfo::exists(program(InstallRecord::fileName())));
    EXPECT_EQ(version(), QStringLiteral("2.0.0.0"));
    EXPECT_EQ(readFile(program(QStringLiteral("Docs/readme.txt"))), "2.0");
    third->kill();
    third->waitForFinished();
}

// The folders an install makes are on disk, each in the folder above it, before the version
// that needs them is: a power cut after the commit cannot leave the version without them.
TEST_F(RecoveryTest, NewFoldersAreSyncedBeforeTheVersion)
{
    layOut({{.name = "guide.txt", .data = "2.0"}});
    const auto client = startClient(1,
        {QStringLiteral("-y"), QStringLiteral("-e"), QStringLiteral("trace=mkdir,mkdirat,fsync,fdatasync,pwrite64")});
    ASSERT_TRUE(signedInWindow(1));
    EXPECT_EQ(readFile(program(QStringLiteral("Docs/Guide/guide.txt"))), "2.0");
    EXPECT_EQ(version(), QStringLiteral("2.0.0.0"));
    const QList<QByteArray> lines = readFile(traceLog(1)).split('\n');
    const auto lineOf = [&](qsizetype from, const QList<QByteArray> &parts) {
        for (qsizetype i = std::max<qsizetype>(from, 0); i < lines.size(); ++i) {
            if (std::all_of(parts.begin(), parts.end(), [&](const QByteArray &p) { return lines[i].contains(p); }))
                return i;
        }
        return qsizetype(-1);
    };
    const QByteArray docs = QFile::encodeName(program(QStringLiteral("Docs")));
    const qsizetype made = lineOf(0, {"mkdir(\"" + docs + "/Guide\"", ") = 0"});
    ASSERT_GE(made, 0) << readFile(traceLog(1)).constData();
    const qsizetype synced = lineOf(made, {"fsync(", "<" + docs + ">) = 0"});
    const qsizetype committed = lineOf(made, {"pwrite64(", "Tavinor.sdb"});
    ASSERT_GE(committed, 0) << readFile(traceLog(1)).constData();
    EXPECT_GE(synced, 0) << readFile(traceLog(1)).constData();
    EXPECT_LT(synced, committed);
    client->kill();
    client->waitForFinished();
}

// Where no hard link can be made, the former file is copied: written and synced under a
// scratch name before it takes its second name, so that name never holds less than the file.
TEST_F(RecoveryTest, FormerFileCopiedWholeBeforeItIsNamed)
{
    layOut({{.name = "readme.txt", .data = "2.0"}});
    QDir().mkpath(program(QStringLiteral("Docs")));
    QFile former(program(QStringLiteral("Docs/readme.txt")));
    ASSERT_TRUE(former.open(QIODevice::WriteOnly) && former.write("1.0") == 3);
    former.close();
    const QString copy = program(QStringLiteral("Docs/") + InstallRecord::copyName(InstallRecord::freshName(0)));
    // Only the link to the former file fails; Qt's own temporary files link as ever.
    const auto client = startClient(1,
        {QStringLiteral("-y"), QStringLiteral("-P"), program(QStringLiteral("Docs/readme.txt")), QStringLiteral("-P"),
            copy, QStringLiteral("-e"), QStringLiteral("trace=link,linkat,fsync,rename"), QStringLiteral("-e"),
            QStringLiteral("inject=link,linkat:error=EPERM")});
    ASSERT_TRUE(signedInWindow(1));
    EXPECT_EQ(readFile(program(QStringLiteral("Docs/readme.txt"))), "2.0");
    EXPECT_EQ(version(), QStringLiteral("2.0.0.0"));
    EXPECT_FALSE(QFileInfo::exists(copy));
    const QList<QByteArray> lines = readFile(traceLog(1)).split('\n');
    const auto lineOf = [&](const QByteArray &part) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(part))
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype sync = lineOf("<" + QFile::encodeName(copy) + ">) = 0");
    const qsizetype named = lineOf("rename(\"" + QFile::encodeName(copy) + "\", \""
        + QFile::encodeName(program(QStringLiteral("Docs/") + InstallRecord::backupName(0))) + "\") = 0");
    ASSERT_GE(sync, 0) << readFile(traceLog(1)).constData();
    EXPECT_LT(sync, named);
    EXPECT_TRUE(lines[sync].contains("fsync("));
    client->kill();
    client->waitForFinished();
}

// Records the installer never writes, as the next start finds them: each is removed, and
// nothing else changes inside the folder or outside it; the client starts.
struct HandMade {
    const char *what;
    QByteArray lines; // between the fixed names and "end"
    QByteArray package = "Tavinor.sky";
    QByteArray temp = "Temp";
    bool done = false;
};

void PrintTo(const HandMade &c, std::ostream *os)
{
    *os << c.what;
}

class HandMadeRecordTest : public InstallFixture, public ::testing::WithParamInterface<HandMade> { };

TEST_P(HandMadeRecordTest, IsRemovedAndNothingElseTouched)
{
    const HandMade c = GetParam();
    layOut({});
    const QString outside = dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile victim(outside + QStringLiteral("/victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly) && victim.write("outside") > 0);
    victim.close();
    ASSERT_TRUE(QFile::link(outside, program(QStringLiteral("Skins"))));
    for (const QString &f : {QStringLiteral("Temp/mine.txt"), QStringLiteral("TEMP/mine.txt"),
             QStringLiteral("Data/.former-0"), QStringLiteral(".update-3")}) {
        QDir().mkpath(QFileInfo(program(f)).path());
        QFile file(program(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("someone's") > 0);
    }
    // A clean start first, so that what a start writes of its own is there before.
    {
        const auto clean = startClient(1);
        ASSERT_TRUE(signedInWindow(1));
        clean->kill();
        clean->waitForFinished();
    }
    const auto before = digest(program());
    const auto outsideBefore = digest(outside);
    QFile record(program(InstallRecord::fileName()));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("corvello install 1\npackage\t" + c.package + "\ntemp\t" + c.temp + '\n' + c.lines + "end\n"
        + (c.done ? "done\n" : ""));
    record.close();

    const auto client = startClient(2);
    ASSERT_TRUE(signedInWindow(2));
    client->kill();
    client->waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(program(InstallRecord::fileName())));
    EXPECT_EQ(digest(program()), before);
    EXPECT_EQ(digest(outside), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Records, HandMadeRecordTest,
    ::testing::Values(HandMade {"temp_dot", "", "Tavinor.sky", "."}, HandMade {"temp_Data", "", "Tavinor.sky", "Data"},
        HandMade {"temp_database", "", "Tavinor.sky", "Data%2FTavinor.sdb"},
        HandMade {"temp_empty", "", "Tavinor.sky", ""}, HandMade {"temp_through_link", "", "Tavinor.sky", "Skins"},
        HandMade {"temp_spelled_otherwise", "", "Tavinor.sky", "TEMP"}, HandMade {"package_dot", "", ".", "Temp", true},
        HandMade {"package_Data", "", "Data", "Temp", true},
        HandMade {"package_database", "", "Data%2FTavinor.sdb", "Temp", true},
        HandMade {"package_empty", "", "", "Temp", true},
        HandMade {"empty_component", "file\tData%2F%2FTavinor.sdb\tData%2F.update-0\t\t0\n"},
        HandMade {"dot_component", "file\tData%2F.%2FTavinor.sdb\tData%2F.update-0\t\t0\n"},
        HandMade {"folder_link_outside", "file\tSkins%2Fvictim.txt\tSkins%2F.update-0\t\t0\n"},
        HandMade {"own_name_target", "file\tData%2F.former-0\tData%2F.update-1\t\t0\n"},
        HandMade {"record_as_target", "file\t.update-record\t.update-0\t\t0\n"},
        HandMade {"new_file_elsewhere", "file\tCorvello.exe\tData%2FTavinor.sdb\t\t0\n"},
        HandMade {"former_file_elsewhere", "file\tCorvello.exe\t.update-3\tData%2FTavinor.sdb\t0\n", "Tavinor.sky",
            "Temp", true}),
    [](const ::testing::TestParamInfo<HandMade> &info) { return std::string(info.param.what); });

// A record that is no file, or a link (never followed, whatever it leads to), is set aside by
// the next start, which installs the package waiting, within two starts; nothing outside the
// folder changes.
struct Unusable {
    const char *what;
    void (*make)(const QString &record, const QString &outside);
};

void PrintTo(const Unusable &c, std::ostream *os)
{
    *os << c.what;
}

// A chain of folders below path, deeper than a path can name.
void makeDeepFolder(const QString &path)
{
    ASSERT_TRUE(QDir().mkdir(path));
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QByteArray name(200, 'd');
    for (int depth = 0; fd >= 0 && depth * (name.size() + 1) <= PATH_MAX; ++depth) {
        ASSERT_EQ(::mkdirat(fd, name.constData(), 0755), 0) << std::strerror(errno);
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
}

class UnusableRecordTest : public InstallFixture, public ::testing::WithParamInterface<Unusable> { };

TEST_P(UnusableRecordTest, IsSetAsideAndThePackageInstalled)
{
    const Unusable c = GetParam();
    layOut(wholePackage());
    const QString outside = dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // Read as a record, it would take the database away.
    QFile lure(outside + QStringLiteral("/record"));
    ASSERT_TRUE(lure.open(QIODevice::WriteOnly));
    lure.write("corvello install 1\npackage\tTavinor.sky\ntemp\tTemp\nfile\tData%2FTavinor.sdb\tData%2F.update-0\t\t0\n"
               "end\n");
    lure.close();
    c.make(program(InstallRecord::fileName()), outside);
    const bool link = QFileInfo(program(InstallRecord::fileName())).isSymLink();
    const bool folder = !link && QFileInfo(program(InstallRecord::fileName())).isDir();
    const auto outsideBefore = digest(outside);

    int starts = 0;
    while (starts < 2 && version() != QStringLiteral("2.0.0.0")) {
        ++starts;
        const auto client = startClient(starts);
        ASSERT_TRUE(signedInWindow(starts));
        client->kill();
        client->waitForFinished();
        ipc::endProgram(program(QStringLiteral("Corvello.exe")), 0);
    }
    EXPECT_TRUE(readFile(log(1)).contains("set aside as " + QFile::encodeName(InstallRecord::setAsideName(0))))
        << readFile(log(1)).constData();
    const QFileInfo aside(program(InstallRecord::setAsideName(0)));
    EXPECT_EQ(aside.isSymLink(), link);
    EXPECT_EQ(aside.isDir() && !aside.isSymLink(), folder);
    EXPECT_EQ(changed(outsideBefore, digest(outside)), "");
    // rm walks a tree deeper than a path can name.
    ASSERT_EQ(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), aside.filePath()}), 0);
    expectInstalled();
}

INSTANTIATE_TEST_SUITE_P(Records, UnusableRecordTest,
    ::testing::Values(Unusable {"folder",
                          [](const QString &record, const QString &) {
                              ASSERT_TRUE(QDir().mkpath(record + QStringLiteral("/inside")));
                          }},
        Unusable {"dangling_link",
            [](const QString &record, const QString &outside) {
                ASSERT_TRUE(QFile::link(outside + QStringLiteral("/nothing"), record));
            }},
        Unusable {"link_to_a_record",
            [](const QString &record, const QString &outside) {
                ASSERT_TRUE(QFile::link(outside + QStringLiteral("/record"), record));
            }},
        Unusable {"deeper_than_a_path", [](const QString &record, const QString &) { makeDeepFolder(record); }}),
    [](const ::testing::TestParamInfo<Unusable> &info) { return std::string(info.param.what); });

// Records as the installer writes them, naming files it did not place: a file that was there
// as a new target, a former file that is a link, identities of other files. Taking them back
// changes no byte and no kind of file in the folder, nor outside it.
struct Foreign {
    const char *what;
    QByteArray lines; // between the fixed names and "end"
    const char *link = nullptr; // made a link to a file outside
    const char *placed = nullptr; // noted as the first file's new file
};

void PrintTo(const Foreign &c, std::ostream *os)
{
    *os << c.what;
}

class ForeignRecordTest : public InstallFixture, public ::testing::WithParamInterface<Foreign> { };

TEST_P(ForeignRecordTest, TakingItBackChangesNothing)
{
    const Foreign c = GetParam();
    layOut({});
    const QString outside = dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile victim(outside + QStringLiteral("/victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly) && victim.write("outside") > 0);
    victim.close();
    if (c.link) {
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/victim.txt"), program(QString::fromLatin1(c.link))));
    }
    {
        const auto clean = startClient(1);
        ASSERT_TRUE(signedInWindow(1));
        clean->kill();
        clean->waitForFinished();
    }
    const auto before = digest(program());
    const auto outsideBefore = digest(outside);
    QByteArray noted;
    if (c.placed) {
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(program(QString::fromLatin1(c.placed))).constData(), &st), 0);
        noted = "placed\t0\t" + QByteArray::number(quint64(st.st_dev)) + '\t' + QByteArray::number(quint64(st.st_ino))
            + '\t' + QByteArray::number(qint64(st.st_size)) + '\n';
    }
    QFile record(program(InstallRecord::fileName()));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("corvello install 1\npackage\tTavinor.sky\ntemp\tTemp\n" + c.lines + "end\n" + noted);
    record.close();

    const auto client = startClient(2);
    ASSERT_TRUE(signedInWindow(2));
    client->kill();
    client->waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(program(InstallRecord::fileName())));
    EXPECT_EQ(changed(before, digest(program())), "");
    EXPECT_EQ(changed(outsideBefore, digest(outside)), "");
}

INSTANTIATE_TEST_SUITE_P(Records, ForeignRecordTest,
    ::testing::Values(Foreign {"database_as_new", "file\tData%2FTavinor.sdb\tData%2F.update-0\t\t0\n"},
        Foreign {"client_as_new_noting_another_file", "file\tCorvello.exe\t.update-0\t\t0\n", nullptr, "Update.exe"},
        Foreign {"former_link", "file\tData%2FTavinor.sdb\tData%2F.update-0\tData%2F.former-0\t0\n", "Data/.former-0"},
        Foreign {"former_link_target_noted", "file\tData%2FTavinor.sdb\tData%2F.update-0\tData%2F.former-0\t0\n",
            "Data/.former-0", "Data/Tavinor.sdb"}),
    [](const ::testing::TestParamInfo<Foreign> &info) { return std::string(info.param.what); });

} // namespace
