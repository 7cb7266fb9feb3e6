// The system asking the built client to stop (SIGTERM from a session end, a shutdown or
// `kill`; SIGHUP; SIGINT) ends it in order whatever it is doing: a committed paper attempt is
// saved as its window's close saves it, an unfinished one is dropped, nothing is asked, the
// database is closed with its log folded in (no "-wal" left) and the exit status is 0.
#include "tests/shell/PaperClientFixture.h"

namespace {

using namespace paper_client;

class SystemStopTest : public PaperClientFixture { };

// A paper window open over the paper list: its committed attempt is saved by the end as the
// window's close saves it, its unfinished one dropped, nothing asked either way; a second
// signal during the end does not cut it short. Under another program's write lock the save
// does not wait: the attempt, on disk since the commit, stays pending for the next start.
TEST_F(SystemStopTest, PaperWindowOpenEndsInOrder)
{
    const Places at = paperPlaces();
    ASSERT_EQ(at.blanks.size(), 2);
    struct Case {
        const char *what;
        bool commit;
        QList<int> stops;
        int lockMs; // another program's write lock taken before the stop, held this long
    };
    const Case cases[] = {
        {"committed, SIGTERM then SIGINT at once", true, {SIGTERM, SIGINT}, 0},
        {"not committed, SIGHUP", false, {SIGHUP}, 0},
        {"committed, SIGTERM under a short write lock", true, {SIGTERM}, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(freshFolder());
        platform.clearLog();
        ClientProcess client(environment());
        const quint32 paper = openAndAnswer(client, at);
        ASSERT_TRUE(paper);
        if (c.commit) {
            ASSERT_TRUE(commit(paper, at)) << client.errors().constData();
        }
        const QByteArray shownBefore = client.errors();

        std::unique_ptr<ToolLock> lock;
        if (c.lockMs > 0) {
            if (testing_support::sqlcipherTool().isEmpty())
                continue;
            lock = std::make_unique<ToolLock>(
                database(), db::databasePassword(), QStringLiteral("BEGIN IMMEDIATE;"), c.lockMs);
            ASSERT_TRUE(lock->held());
        }
        for (const int number : c.stops)
            client.signal(number);
        EXPECT_TRUE(client.endsInOrder(kEndMs));
        lock.reset();
        EXPECT_EQ(client.errors(), shownBefore) << "nothing is shown or asked while ending";
        EXPECT_FALSE(databaseLogLeft());

        const QStringList added = resultIds();
        // Nothing is sent while ending: the upload cycle sends the result after the next start.
        EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 0);
        const QStringList pending = QDir(folder->filePath(QStringLiteral("csw/student1/pending")))
                                        .entryList({QStringLiteral("*.attempt")}, QDir::Files);
        if (!c.commit || c.lockMs > 0) {
            EXPECT_EQ(added, QStringList());
            EXPECT_EQ(pending.size(), c.commit ? 1 : 0);
            continue;
        }
        EXPECT_EQ(pending, QStringList());
        ASSERT_EQ(added.size(), 1);
        const db::Params id = {{QStringLiteral("id"), added.first()}};
        EXPECT_EQ(scalar(QStringLiteral("select IsUploaded from TestResult where PKID=:id"), id).toInt(), 0);
        const QString answerFile
            = scalar(QStringLiteral("select AnswerFileName from TestResult where PKID=:id"), id).toString();
        EXPECT_TRUE(QFileInfo(folder->filePath(QString(answerFile).replace('\\', '/'))).isFile())
            << answerFile.toStdString();
        EXPECT_GT(scalar(QStringLiteral("select count(*) from TestDetail where TestResultID=:id"), id).toInt(), 0);
    }
}

// Before the student is in: during the start, in the sign-in dialog, and in a box over it.
TEST_F(SystemStopTest, StartAndSignInEndInOrder)
{
    enum class At { Start, SignInDialog, BoxOverSignIn };
    struct Case {
        const char *what;
        At at;
    };
    const Case cases[] = {
        {"during the start", At::Start},
        {"in the sign-in dialog", At::SignInDialog},
        {"in a box over the sign-in dialog", At::BoxOverSignIn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(freshFolder());
        // Real boxes for the box case: each runs a modal loop of its own.
        ClientProcess client(environment(c.at != At::BoxOverSignIn));
        switch (c.at) {
        case At::Start:
            // The window comes before the database opens; the signal meets the rest of the start.
            ASSERT_TRUE(client.window(QByteArrayLiteral("TfrmMain"))) << client.errors().constData();
            break;
        case At::SignInDialog:
            ASSERT_TRUE(client.window(QByteArrayLiteral("TFrmLogin"))) << client.errors().constData();
            ASSERT_TRUE(databaseLogLeft()) << "the database is open";
            break;
        case At::BoxOverSignIn: {
            const quint32 dialog = client.window(QByteArrayLiteral("TFrmLogin"));
            ASSERT_TRUE(dialog && display.type(dialog, "student1\rwrong\r"));
            ASSERT_TRUE(client.window(QByteArrayLiteral("QMessageBox"))) << client.errors().constData();
            break;
        }
        }
        client.signal(SIGTERM);
        EXPECT_TRUE(client.endsInOrder(kEndMs));
        EXPECT_FALSE(databaseLogLeft());
    }
}

// Another program holding the database when the stop comes: the waits for its lock that hold
// no student work (the start's opens, the sign-in, a cycle) end at once, their transactions
// roll back, and the client ends well within the updater's grace time, the file whole. A first
// start (the control not yet registered) shows its window before it waits for the file, as
// later starts do.
TEST_F(SystemStopTest, StopEndsTheWaitsForAnotherProgramsLock)
{
    if (testing_support::sqlcipherTool().isEmpty())
        GTEST_SKIP() << "no sqlcipher command-line tool";
    enum class At { Start, SignIn, Cycle };
    struct Case {
        const char *what;
        At at;
        bool firstStart;
    };
    const Case cases[] = {
        {"at start, an old-mode file under an exclusive lock", At::Start, false},
        {"at a first start, an old-mode file under an exclusive lock", At::Start, true},
        {"during the sign-in, under a write lock", At::SignIn, false},
        {"during a download cycle, under a write lock", At::Cycle, false},
    };
    const QString published = QStringLiteral("locked/LOCK-1.mer");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(freshFolder());
        platform.clearLog();
        const QString registry = folder->filePath(QStringLiteral("registry.ini"));
        if (c.firstStart) {
            ASSERT_TRUE(QFile::remove(registry));
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(CORVELLO_FLASH_OCX), folder->filePath(QStringLiteral("Flash11g.ocx"))));
        }
        std::unique_ptr<ToolLock> lock;
        const auto takeLock = [&](const QString &begin) {
            lock = std::make_unique<ToolLock>(database(), db::databasePassword(), begin);
            return lock->held();
        };
        ClientEnvironment env = environment();
        env.cycleMs = 1000;
        std::unique_ptr<ClientProcess> client;
        switch (c.at) {
        case At::Start:
            ASSERT_EQ(tool(QStringLiteral("PRAGMA journal_mode=DELETE;")), "delete");
            ASSERT_TRUE(takeLock(QStringLiteral("BEGIN EXCLUSIVE;")));
            client = std::make_unique<ClientProcess>(env);
            ASSERT_TRUE(client->window(QByteArrayLiteral("TfrmMain"))) << client->errors().constData();
            // Shown before the first wait for the file ended (which logs the lock).
            EXPECT_FALSE(shell_testing::errorLog(folder->path()).contains(QStringLiteral("locked")));
            ASSERT_TRUE(waitFor([&] { return hasDatabaseOpen(*client); }));
            break;
        case At::SignIn: {
            client = std::make_unique<ClientProcess>(env);
            const quint32 dialog = client->window(QByteArrayLiteral("TFrmLogin"));
            ASSERT_TRUE(dialog) << client->errors().constData();
            ASSERT_TRUE(takeLock(QStringLiteral("BEGIN IMMEDIATE;")));
            ASSERT_TRUE(display.type(dialog, "student1\r123456\r"));
            // The platform has answered: the sign-in goes on to store the student's row.
            ASSERT_TRUE(platform.waitForRequests(1, kWaitMs, QString::fromLatin1(testplatform::kPassportPath)));
            break;
        }
        case At::Cycle:
            client = std::make_unique<ClientProcess>(env);
            ASSERT_TRUE(signInThrough(*client)) << client->errors().constData();
            ASSERT_TRUE(takeLock(QStringLiteral("BEGIN IMMEDIATE;")));
            publishCourseware(QStringLiteral("LOCK-1"), published, QStringLiteral("locked@LOCK-1.mer"),
                QStringLiteral("LOCK-1"),
                merPackage(
                    QStringLiteral("LOCK-1"), QStringLiteral("L1"), QStringLiteral("LOCK-1"), "<paper>locked</paper>"));
            // A later cycle has fetched the new package and goes on to store it.
            ASSERT_TRUE(platform.waitForRequests(1, kWaitMs, QStringLiteral("/Courseware/") + published))
                << client->errors().constData();
            break;
        }
        const QByteArray shownBefore = client->errors();
        client->signal(SIGTERM);
        EXPECT_TRUE(client->endsInOrder(kEndUnderLockMs));
        EXPECT_EQ(client->errors(), shownBefore) << "nothing is shown while ending";
        client.reset();
        lock.reset();
        EXPECT_EQ(tool(QStringLiteral("PRAGMA integrity_check;")), "ok");
        if (c.firstStart) {
            EXPECT_TRUE(QFileInfo(registry).isFile()) << "the control was registered";
        }
        // What the waits were for was rolled back whole.
        if (c.at == At::SignIn) {
            EXPECT_EQ(tool(QStringLiteral("select count(*) from UserInfo where UserId='student1';")), "0");
        }
        if (c.at == At::Cycle) {
            EXPECT_EQ(tool(QStringLiteral("select count(*) from CswFiles where FileId='LOCK-1';")), "0");
        }
    }
}

} // namespace
