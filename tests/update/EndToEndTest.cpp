// The whole update between real processes: a stand-in client finds the package at its
// start and hands it to the real updater, which installs it and starts the client again.
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"
#include "platform/ipc/ProcessList.h"
#include "tests/support/ZipBuilder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool copyExecutable(const QString &from, const QString &to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Whether a process runs the program at this path.
bool running(const QString &exe)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString target = QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"));
        target.remove(QStringLiteral(" (deleted)"));
        if (target == exe)
            return true;
    }
    return false;
}

bool pollUntil(const std::function<bool()> &pred, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

class EndToEndTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Whatever the run left behind lives in this test's own folder.
        if (dir.isValid()) {
            ipc::endProgram(program(QStringLiteral("Update.exe")), 0);
            ipc::endProgram(program(QStringLiteral("Corvello.exe")), 0);
        }
    }
    QString program(const QString &rel) const { return dir.path() + QStringLiteral("/program/") + rel; }

    QTemporaryDir dir;
    QTemporaryDir runtime; // the sockets and the single-instance lock of this run only
};

TEST_F(EndToEndTest, ClientHandsOverAndComesBackWithTheNewVersion)
{
    ASSERT_TRUE(dir.isValid() && runtime.isValid());
    ASSERT_TRUE(QDir().mkpath(program(QStringLiteral("Data"))));
    ASSERT_TRUE(QDir().mkpath(program(QStringLiteral("log"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), program(QStringLiteral("Data/Tavinor.sdb"))));
    QFile::setPermissions(program(QStringLiteral("Data/Tavinor.sdb")), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(copyExecutable(QStringLiteral(CORVELLO_UPDATE_STANDIN), program(QStringLiteral("Corvello.exe"))));
    ASSERT_TRUE(copyExecutable(QStringLiteral(CORVELLO_UPDATER_EXE), program(QStringLiteral("Update.exe"))));

    // The new client is the stand-in again; its statements run at its first start.
    const QByteArray client = readFile(QStringLiteral(CORVELLO_UPDATE_STANDIN));
    const QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<update><version>2.0.0.0</version><files>"
                                "<file name=\"Corvello.exe\" path=\"\"/>"
                                "<file name=\"UpdateSql\" path=\"Data\\\"/>"
                                "<file name=\"readme.txt\" path=\"\"/>"
                                "</files></update>\n";
    ASSERT_TRUE(testing_support::writeZip(program(QStringLiteral("Tavinor.sky")),
        {
            {.name = "Corvello.exe", .data = client},
            {.name = "UpdateSql", .data = "insert into SysParams(ParamKey,ParamValue) values('Installed','yes')\r\n"},
            {.name = "readme.txt", .data = "2.0"},
            {.name = "Update.xml", .data = manifest},
        }));

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    first.setProcessEnvironment(env);
    // Files, not pipes: the updater and the restarted client inherit them and outlive us.
    const QString output = dir.path() + QStringLiteral("/output.txt");
    first.setStandardOutputFile(output, QIODevice::Append);
    first.setStandardErrorFile(output, QIODevice::Append);
    first.setWorkingDirectory(program(QString()));
    first.start(program(QStringLiteral("Corvello.exe")), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);

    const QString shown = program(QStringLiteral("shown-version.txt"));
    ASSERT_TRUE(pollUntil([&] { return QFileInfo::exists(shown); }, 60000)) << readFile(output).toStdString();
    ASSERT_TRUE(pollUntil(
        [&] {
            return !running(program(QStringLiteral("Update.exe"))) && !running(program(QStringLiteral("Corvello.exe")));
        },
        60000));
    EXPECT_EQ(readFile(shown), "2.0.0.0\n") << readFile(output).toStdString();
    EXPECT_EQ(readFile(program(QStringLiteral("readme.txt"))), "2.0");
    EXPECT_EQ(readFile(program(QStringLiteral("Corvello.exe"))), client);
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("Tavinor.sky"))));
    EXPECT_FALSE(QFileInfo::exists(program(QStringLiteral("Data/UpdateSql"))));

    db::Connection conn;
    ASSERT_TRUE(conn.open(program(QStringLiteral("Data/Tavinor.sdb")), db::databasePassword()));
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select ParamKey from SysParams where ParamKey='Installed'")));
    EXPECT_EQ(rs.recordCount(), 1);
}

} // namespace
