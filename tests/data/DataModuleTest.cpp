/*
 * Tests the data module TfrmDM and the database helpers around it. They cover opening both
 * connections and caching visible type rows, and reporting a missing database. They also cover
 * logging a refused file once per start, the latest replace date, the connection string, and the
 * message that says why the Data folder is refused. DataModuleTest clears the terminate request in
 * TearDown because the missing-database case sets it for the whole process. FakeMessageBox
 * collects the error boxes. The last test drops to another user in a child process, so that a
 * read-only folder refuses the open even when the tests run as root.
 */
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "platform/base/JetDate.h"
#include "platform/win/Application.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class DataModuleTest : public ::testing::Test {
protected:
    void TearDown() override { win::resetTerminateRequest(); }
    testing_support::FakeMessageBox boxes;
};

TEST_F(DataModuleTest, OpensBothConnectionsAndCachesShownTypeRows)
{
    testing_support::TempProgramDir dir;
    TfrmDM dm;
    // Constructing TfrmDM makes the global frmDM point to it.
    EXPECT_EQ(frmDM, &dm);
    EXPECT_TRUE(dm.con1.isOpen());
    EXPECT_TRUE(dm.conTrans.isOpen());
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(win::terminateRequested());
    ASSERT_TRUE(dm.qryPub.isOpen());
    // The seeded grade 8 is hidden and must never be found in the cache.
    EXPECT_TRUE(dm.qryPub.locate({QStringLiteral("type"), QStringLiteral("id")}, {1, 1}));
    EXPECT_FALSE(dm.qryPub.locate({QStringLiteral("type"), QStringLiteral("id")}, {1, 8}));
    // qryPub2 caches rows that are found by AbilityIndex and Subject.
    EXPECT_TRUE(dm.qryPub2.locate({QStringLiteral("AbilityIndex"), QStringLiteral("Subject")}, {2, 3}));
}

TEST_F(DataModuleTest, MissingDatabaseReportsEachConnectionAndAsksToTerminate)
{
    testing_support::TempProgramDir dir({.withDatabase = false, .withLog = true});
    // Without a database file each connection fails in turn with its own box, the error text after
    // the prefix, and the module then asks the application to terminate.
    TfrmDM dm;
    const QStringList texts = boxes.texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("初始化数据库连接1失败!")));
    EXPECT_GT(texts[0].size(), QStringLiteral("初始化数据库连接1失败!").size()); // the error follows
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("初始化数据库连接2失败!")));
    EXPECT_TRUE(win::terminateRequested());
    EXPECT_FALSE(dm.qryPub.isOpen());
    EXPECT_FALSE(QFile::exists(dir.databaseFile())); // never a new empty database
}

// Every connection a start opens meets the same refusal; the log says it once, and again
// only when it is news: another reason, the file refused after it opened, the next start.
TEST_F(DataModuleTest, ARefusedFileIsLoggedOncePerStart)
{
    testing_support::TempProgramDir dir;
    const QByteArray delivered = dir.readFile(QStringLiteral("Data/Tavinor.sdb"));
    // write returns a step that overwrites the database file. bytes is captured by value because
    // the argument is gone when the step runs.
    const auto write = [&](const QByteArray &bytes) {
        return [&dir, bytes] { dir.writeFile(QStringLiteral("Data/Tavinor.sdb"), bytes); };
    };
    const struct {
        const char *what;
        std::function<void()> arrange;
        bool opens;
        int records; // in the log after four connections
    } steps[] = {
        {"not a database", write("not a database"), false, 1},
        {"the same again", [] {}, false, 1},
        {"another reason", write({}), false, 2},
        {"the file opens", write(delivered), true, 2},
        {"refused once more", write({}), false, 3},
        {"the next start", [] { finalizeDataInterface(); }, false, 4},
    };
    // Each step opens four connections. Since the count only grows when there is news, one step
    // adds at most one record: 1, 1, 2, 2, 3, 4 for the rows above.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.arrange();
        for (int i = 0; i < 4; ++i) {
            db::Connection conn;
            EXPECT_EQ(openProgramDatabase(conn), step.opens);
        }
        // Only log lines that name the database file are counted.
        EXPECT_EQ(dir.readFile(QStringLiteral("log/error.log")).count(":Tavinor.SDB********:"), step.records);
    }
}

TEST_F(DataModuleTest, MaxReplaceDate)
{
    testing_support::TempProgramDir dir;
    TfrmDM dm;
    // With no rows the answer is "0". Otherwise it is the latest ReplaceDate as yyyy-MM-dd
    // hh:mm:ss, so the 2014 row wins over the 2013 one.
    EXPECT_EQ(dm.GetMaxReplaceDate(), QStringLiteral("0"));
    dm.con1.execute(QStringLiteral("insert into CswFiles (UserId, ReplaceDate) values ('u', :d)"),
        {{QStringLiteral("d"), QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7))}});
    dm.con1.execute(QStringLiteral("insert into CswFiles (UserId, ReplaceDate) values ('u', :d)"),
        {{QStringLiteral("d"), QDateTime(QDate(2013, 1, 1), QTime(0, 0))}});
    EXPECT_EQ(dm.GetMaxReplaceDate(), QStringLiteral("2014-03-05 14:22:07"));
}

TEST(ConnectionString, NamesTheProgramDatabaseWithItsPassword)
{
    testing_support::TempProgramDir dir;
    // The string must name the program's database under Data and end with its password. Only the
    // password's length is checked by itself.
    const QString s = GetDBConnectionString();
    EXPECT_TRUE(s.startsWith(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=")));
    EXPECT_TRUE(
        s.endsWith(QStringLiteral("\\Data\\Tavinor.sdb;User ID=Admin;Jet OLEDB:Database Password=桐quinsare枫;")));
    EXPECT_EQ(databasePassword().size(), 10);
}

// What the system holds against the database's folder, in its words and with the path.
TEST(DatabaseRefusal, NamesThePlaceAndTheSystemsReason)
{
    // reason builds the expected tail: ": " followed by the system's message for an errno value.
    const auto reason = [](int error) { return QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)); };
    struct Case {
        const char *name;
        std::function<void(const testing_support::TempProgramDir &)> arrange;
        QString refusal; // after the folder's path
    };
    const Case cases[] = {
        {"a folder to write in", [](const testing_support::TempProgramDir &) {}, QString()},
        {"no folder", [](const testing_support::TempProgramDir &dir) { QDir(dir.file("Data")).removeRecursively(); },
            reason(ENOENT)},
        {"a file where the folder goes",
            [](const testing_support::TempProgramDir &dir) {
                QDir(dir.file("Data")).removeRecursively();
                dir.writeFile(QStringLiteral("Data"), "x");
            },
            reason(ENOTDIR)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const testing_support::TempProgramDir dir;
        c.arrange(dir);
        const QString folder = dir.file(QStringLiteral("Data"));
        // A usable folder gives an empty string. Otherwise the result is the folder's path
        // followed by the reason.
        EXPECT_EQ(databaseRefusal(databasePath()), c.refusal.isEmpty() ? QString() : folder + c.refusal);
    }
}

// A Data folder the user may not write in fails the open with SQLite's "unable to open
// database file"; the log says why. Root writes anywhere, so the check runs as nobody, in a
// process of its own that takes root back to clean up.
TEST(DatabaseRefusal, AReadOnlyDataFolderIsLoggedWithTheSystemsReason)
{
    // The threadsafe style runs the test binary again for the child, so the child starts from a
    // fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Data is made read-only while log stays writable, so the failure can still be logged. The
    // child exits 0 only if the open failed and the log names the folder with the EACCES message.
    // Exits 2 and 3 mean a user switch failed, which fails the test.
    EXPECT_EXIT(
        {
            int code = 1;
            {
                const testing_support::TempProgramDir dir;
                const bool root = ::geteuid() == 0;
                ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
                ::chmod(QFile::encodeName(dir.file("log")).constData(), 0777);
                ::chmod(QFile::encodeName(dir.databaseFile()).constData(), 0666);
                ::chmod(QFile::encodeName(dir.file("Data")).constData(), 0555);
                if (root && (::setresgid(65534, 65534, 0) != 0 || ::setresuid(65534, 65534, 0) != 0))
                    std::_Exit(2);
                db::Connection conn;
                const bool opened = openProgramDatabase(conn);
                const QString log = QString::fromLocal8Bit(dir.readFile(QStringLiteral("log/error.log")));
                std::fprintf(stderr, "%s\n", qPrintable(log));
                const QString expected
                    = dir.file(QStringLiteral("Data: ")) + QString::fromLocal8Bit(std::strerror(EACCES));
                code = !opened && log.contains(expected) ? 0 : 1;
                if (root && (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0))
                    std::_Exit(3);
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
