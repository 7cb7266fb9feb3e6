// The real updater ended right after it replaced the client or itself, killed or asked to
// stop, and the real client started afterwards as the student would.
#include "platform/base/InstallRecord.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"
#include "platform/ipc/ProcessList.h"
#include "tests/support/BuiltClient.h"
#include "tests/support/ZipBuilder.h"
#include "updater/UpdateInstaller.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kWaitMs = 60000;
const QStringList kEntries = {QStringLiteral("UpdateSql"), QStringLiteral("Corvello.exe"), QStringLiteral("Update.exe"),
    QStringLiteral("readme.txt"), QStringLiteral("Update.xml")};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether a process runs the program at this path.
bool running(const QString &exe)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")) == exe)
            return true;
    }
    return false;
}

// Gone, or a zombie waiting for its parent.
bool ended(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
}

struct Stop {
    const char *file; // the file the updater has just replaced
    int signal;
};

void PrintTo(const Stop &stop, std::ostream *os)
{
    *os << stop.file << (stop.signal == SIGKILL ? " killed" : " terminated");
}

class InterruptedInstallTest : public ::testing::TestWithParam<Stop> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && runtime.isValid());
        QString error;
        ASSERT_TRUE(testing_support::prepareClientFolder(program(), QString(), &error)) << error.toStdString();
        oldClient = readFile(program(QStringLiteral("Corvello.exe")));
        oldUpdater = readFile(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Update.exe"));
        ASSERT_FALSE(oldClient.isEmpty() || oldUpdater.isEmpty());
        // A program runs the same with bytes after its end: these are the new versions.
        newClient = oldClient + "\nversion 2.0.0.0\n";
        newUpdater = oldUpdater + "\nversion 2.0.0.0\n";
        QFile updater(program(QStringLiteral("Update.exe")));
        ASSERT_TRUE(updater.open(QIODevice::WriteOnly) && updater.write(oldUpdater) == oldUpdater.size());
        updater.close();
        updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<update><version>2.0.0.0</version><files>"
                                    "<file name=\"UpdateSql\" path=\"Data\\\"/>"
                                    "<file name=\"Corvello.exe\" path=\"\"/>"
                                    "<file name=\"Update.exe\" path=\"\"/>"
                                    "<file name=\"readme.txt\" path=\"Docs\\\"/>"
                                    "</files></update>\n";
        ASSERT_TRUE(testing_support::writeZip(program(QStringLiteral("Tavinor.sky")),
            {{.name = "UpdateSql", .data = "insert into SysParams(ParamKey,ParamValue) values('Installed','yes')\r\n"},
                {.name = "Corvello.exe", .data = newClient}, {.name = "Update.exe", .data = newUpdater},
                {.name = "readme.txt", .data = "2.0"}, {.name = "Update.xml", .data = manifest}}));
    }
    void TearDown() override
    {
        // Whatever the run left running lives in this test's own folder.
        ipc::endProgram(program(QStringLiteral("Update.exe")), 0);
        ipc::endProgram(program(QStringLiteral("Corvello.exe")), 0);
    }

    QString program(const QString &rel = QString()) const
    {
        return dir.path() + QStringLiteral("/program") + (rel.isEmpty() ? QString() : '/' + rel);
    }
    QString report() const { return dir.path() + QStringLiteral("/paused"); }
    QString log(int start) const { return dir.path() + QStringLiteral("/start%1.txt").arg(start); }

    // The client started from its folder; its output, and that of the programs it starts,
    // goes to a file, as they outlive it.
    std::unique_ptr<QProcess> startClient(int start, const QString &pauseAfter = QString())
    {
        testing_support::ClientEnvironment env;
        env.folder = program();
        env.runtimeDir = runtime.path();
        QProcessEnvironment vars = env.make();
        if (!pauseAfter.isEmpty())
            vars.insert(QStringLiteral("CORVELLO_UPDATER_PAUSE"), pauseAfter + '=' + report());
        auto client = std::make_unique<QProcess>();
        client->setProcessEnvironment(vars);
        client->setWorkingDirectory(program());
        client->setStandardOutputFile(log(start), QIODevice::Append);
        client->setStandardErrorFile(log(start), QIODevice::Append);
        client->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        client->start(program(QStringLiteral("Corvello.exe")), {});
        EXPECT_TRUE(client->waitForStarted());
        return client;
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

    // The new version in place, stamped once, and nothing of the install left over.
    void expectInstalled() const
    {
        EXPECT_EQ(readFile(program(QStringLiteral("Corvello.exe"))), newClient);
        EXPECT_EQ(readFile(program(QStringLiteral("Update.exe"))), newUpdater);
        EXPECT_EQ(readFile(program(QStringLiteral("Docs/readme.txt"))), "2.0");
        db::Connection conn;
        db::Recordset rs;
        ASSERT_TRUE(conn.open(program(QStringLiteral("Data/Tavinor.sdb")), db::databasePassword()));
        ASSERT_TRUE(rs.open(conn, QStringLiteral("select ParamValue from SysParams where ParamKey='Version'")));
        EXPECT_EQ(rs.recordCount(), 1);
        EXPECT_EQ(rs.field(0).asString(), QStringLiteral("2.0.0.0"));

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

    QTemporaryDir dir;
    QTemporaryDir runtime; // the sockets and the single-instance lock of this run only
    QByteArray oldClient, newClient, oldUpdater, newUpdater;
};

TEST_P(InterruptedInstallTest, NextStartEndsWithTheNewVersion)
{
    const Stop stop = GetParam();
    // The client hands the package over and ends; the updater stops right after the rename.
    {
        const auto client = startClient(1, QString::fromLatin1(stop.file));
        ASSERT_TRUE(client->waitForFinished(kWaitMs)) << readFile(log(1)).constData();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readFile(report()).isEmpty(); }, kWaitMs))
        << readFile(log(1)).constData();
    const qint64 updater = readFile(report()).toLongLong();
    ASSERT_GT(updater, 0);
    EXPECT_TRUE(startable());

    // No other program takes back or begins an install while this one runs.
    EXPECT_EQ(base::InstallRecord::recover(program()), base::InstallRecord::Recovery::Busy);
    updater::UpdateInstaller second(program());
    EXPECT_EQ(second.install(), updater::UpdateInstaller::Result::Failed);
    EXPECT_TRUE(QFileInfo::exists(program(QStringLiteral("Tavinor.sky"))));

    ASSERT_EQ(::kill(pid_t(updater), stop.signal), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(updater); }, kWaitMs)) << readFile(log(1)).constData();
    EXPECT_TRUE(startable());
    if (stop.signal == SIGKILL) {
        EXPECT_TRUE(QFileInfo::exists(program(base::InstallRecord::fileName())));
    } else {
        // Asked to stop, it completed the install first, and started no client.
        expectInstalled();
        EXPECT_FALSE(running(program(QStringLiteral("Corvello.exe"))));
    }

    // The next start: the client comes to its sign-in window, straight away or after the
    // updater installed what was taken back and started it again.
    const auto client = startClient(2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return readFile(log(2)).contains("shown TFrmLogin ") && !running(program(QStringLiteral("Update.exe")));
        },
        kWaitMs))
        << readFile(log(2)).constData();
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

} // namespace
