// The whole update between real processes: a stand-in client finds the package at its
// start and hands it to the real updater, which installs it and starts the client again.
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"
#include "platform/ipc/ProcessList.h"
#include "tests/support/ChildProgram.h"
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
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && runtime.isValid());
        ASSERT_TRUE(QDir().mkpath(program(QStringLiteral("Data"))));
        ASSERT_TRUE(QDir().mkpath(program(QStringLiteral("log"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), program(QStringLiteral("Data/Tavinor.sdb"))));
        QFile::setPermissions(program(QStringLiteral("Data/Tavinor.sdb")), QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(copyExecutable(QStringLiteral(CORVELLO_UPDATE_STANDIN), program(QStringLiteral("Corvello.exe"))));
        ASSERT_TRUE(copyExecutable(QStringLiteral(CORVELLO_UPDATER_EXE), program(QStringLiteral("Update.exe"))));
    }
    void TearDown() override
    {
        // Whatever the run left behind lives in this test's own folder.
        ipc::endProgram(program(QStringLiteral("Update.exe")), 0);
        ipc::endProgram(program(QStringLiteral("Corvello.exe")), 0);
    }
    QString program(const QString &rel) const { return dir.path() + QStringLiteral("/program/") + rel; }
    bool exists(const QString &rel) const { return QFileInfo::exists(program(rel)); }

    // Version 2.0.0.0: the stand-in again, a statement for its first start and a file.
    bool writePackage() const
    {
        const QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<update><version>2.0.0.0</version><files>"
                                    "<file name=\"Corvello.exe\" path=\"\"/>"
                                    "<file name=\"UpdateSql\" path=\"Data\\\"/>"
                                    "<file name=\"readme.txt\" path=\"\"/>"
                                    "</files></update>\n";
        return testing_support::writeZip(program(QStringLiteral("Tavinor.sky")),
            {
                {.name = "Corvello.exe", .data = readFile(QStringLiteral(CORVELLO_UPDATE_STANDIN))},
                {.name = "UpdateSql",
                    .data = "insert into SysParams(ParamKey,ParamValue) values('Installed','yes')\r\n"},
                {.name = "readme.txt", .data = "2.0"},
                {.name = "Update.xml", .data = manifest},
            });
    }

    // Starts the client as the student does and waits until it and whatever it started have
    // ended, with `count` starts of the client recorded in all.
    // handOver: the path it hands over in place of its own.
    ::testing::AssertionResult startClient(int count, const QString &handOver = {})
    {
        QProcess client;
        client.setProcessEnvironment(testing_support::childProgramEnvironment(runtime.path()));
        // Files, not pipes: the updater and the restarted client inherit them and outlive us.
        client.setStandardOutputFile(output(), QIODevice::Append);
        client.setStandardErrorFile(output(), QIODevice::Append);
        client.setWorkingDirectory(program(QString()));
        client.start(
            program(QStringLiteral("Corvello.exe")), handOver.isEmpty() ? QStringList() : QStringList {handOver});
        if (!client.waitForStarted() || !client.waitForFinished(60000) || client.exitCode() != 0)
            return ::testing::AssertionFailure() << "client " << readFile(output()).toStdString();
        const bool settled = pollUntil(
            [&] {
                return starts().size() >= count && !running(program(QStringLiteral("Update.exe")))
                    && !running(program(QStringLiteral("Corvello.exe")));
            },
            60000);
        if (!settled)
            return ::testing::AssertionFailure() << readFile(output()).toStdString();
        return ::testing::AssertionSuccess();
    }
    // One line per start of the client: "handed over", or the version it showed.
    QStringList starts() const
    {
        return QString::fromUtf8(readFile(program(QStringLiteral("starts.txt")))).split('\n', Qt::SkipEmptyParts);
    }
    QString output() const { return dir.path() + QStringLiteral("/output.txt"); }
    void execute(const QString &sql) const
    {
        db::Connection conn;
        ASSERT_TRUE(conn.open(program(QStringLiteral("Data/Tavinor.sdb")), db::databasePassword()));
        ASSERT_TRUE(conn.executeScript(sql)) << conn.lastError().toStdString();
    }
    int installedRows() const
    {
        db::Connection conn;
        db::Recordset rs;
        if (!conn.open(program(QStringLiteral("Data/Tavinor.sdb")), db::databasePassword())
            || !rs.open(conn, QStringLiteral("select ParamKey from SysParams where ParamKey='Installed'")))
            return -1;
        return rs.recordCount();
    }

    QTemporaryDir dir;
    QTemporaryDir runtime; // the sockets and the single-instance lock of this run only
};

TEST_F(EndToEndTest, ClientHandsOverAndComesBackWithTheNewVersion)
{
    ASSERT_TRUE(writePackage());
    ASSERT_TRUE(startClient(2));
    EXPECT_EQ(starts(), QStringList({QStringLiteral("handed over"), QStringLiteral("2.0.0.0")}));
    EXPECT_EQ(readFile(program(QStringLiteral("readme.txt"))), "2.0");
    EXPECT_EQ(readFile(program(QStringLiteral("Corvello.exe"))), readFile(QStringLiteral(CORVELLO_UPDATE_STANDIN)));
    EXPECT_FALSE(exists(QStringLiteral("Tavinor.sky")));
    EXPECT_FALSE(exists(QStringLiteral("Data/UpdateSql")));
    EXPECT_EQ(installedRows(), 1);
}

// A hand-off naming a program elsewhere, directly or through a link in the folder: that
// program is not started after the install; the client in the folder is.
TEST_F(EndToEndTest, HandOffNamingAProgramOutsideTheFolderStartsTheClientInTheFolder)
{
    const QString outside = dir.path() + QStringLiteral("/outside.sh");
    QFile script(outside);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho ran >> \"$(dirname \"$0\")/outside-ran\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::link(outside, program(QStringLiteral("Linked.exe"))));
    int count = 0;
    for (const QString &named : {outside, program(QStringLiteral("Linked.exe"))}) {
        SCOPED_TRACE(named.toStdString());
        ASSERT_TRUE(writePackage());
        count += 2;
        ASSERT_TRUE(startClient(count, named));
        EXPECT_EQ(starts().mid(count - 2), QStringList({QStringLiteral("handed over"), QStringLiteral("2.0.0.0")}));
        EXPECT_FALSE(exists(QStringLiteral("Tavinor.sky")));
        EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/outside-ran")));
    }
}

// A hand-off that names no client of the folder (a path that is gone, a folder, the updater
// itself) starts the folder's own client after the install, once.
TEST_F(EndToEndTest, HandOffNamingNoClientStartsTheFoldersOwnOnce)
{
    int count = 0;
    for (const QString &named :
        {program(QStringLiteral("gone.exe")), program(QStringLiteral("Data")), program(QStringLiteral("Update.exe"))}) {
        SCOPED_TRACE(named.toStdString());
        ASSERT_TRUE(writePackage());
        count += 2;
        ASSERT_TRUE(startClient(count, named));
        EXPECT_EQ(starts().mid(count - 2), QStringList({QStringLiteral("handed over"), QStringLiteral("2.0.0.0")}));
        EXPECT_EQ(starts().size(), count);
        EXPECT_FALSE(exists(QStringLiteral("Tavinor.sky")));
    }
}

// An install that failed for a cause that passes (here the database refuses the version for
// a while) is undone, costs the client no more than its restart, and is installed at the
// next start once the cause has passed.
TEST_F(EndToEndTest, PassingFailureIsInstalledAtTheNextStart)
{
    ASSERT_TRUE(writePackage());
    execute(QStringLiteral("create trigger HoldVersion before update on SysParams when new.ParamKey='Version' "
                           "begin select raise(abort, 'database is locked'); end"));
    ASSERT_TRUE(startClient(2));
    EXPECT_EQ(starts(), QStringList({QStringLiteral("handed over"), QStringLiteral("1.0.0.0")}));
    EXPECT_FALSE(exists(QStringLiteral("readme.txt")));

    execute(QStringLiteral("drop trigger HoldVersion"));
    ASSERT_TRUE(startClient(4));
    EXPECT_EQ(starts(),
        QStringList({QStringLiteral("handed over"), QStringLiteral("1.0.0.0"), QStringLiteral("handed over"),
            QStringLiteral("2.0.0.0")}));
    EXPECT_EQ(readFile(program(QStringLiteral("readme.txt"))), "2.0");
    EXPECT_EQ(installedRows(), 1);
    EXPECT_EQ(QDir(program(QString())).entryList({QStringLiteral("Tavinor.sky*")}, QDir::Files), QStringList());
}

// A refused package is kept aside and never handed over again: one round for the updater,
// then the client starts on its installed version without a hand-off.
TEST_F(EndToEndTest, RefusedPackageIsNotHandedOverAgain)
{
    QFile package(program(QStringLiteral("Tavinor.sky")));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly) && package.write("<html>404</html>") > 0);
    package.close();
    ASSERT_TRUE(startClient(2));
    ASSERT_TRUE(startClient(3));
    EXPECT_EQ(
        starts(), QStringList({QStringLiteral("handed over"), QStringLiteral("1.0.0.0"), QStringLiteral("1.0.0.0")}));
    EXPECT_FALSE(exists(QStringLiteral("Tavinor.sky")));
    EXPECT_EQ(readFile(program(QStringLiteral("Tavinor.sky.bad"))), "<html>404</html>");
}

} // namespace
