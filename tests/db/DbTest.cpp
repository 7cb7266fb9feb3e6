#include "platform/base/JetDate.h"
#include "platform/db/Connection.h"
#include "platform/db/DerivedKey.h"
#include "platform/db/Recordset.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProcessLocks.h"
#include "tests/support/ToolLock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("桐quinsare枫");

class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.path() + QStringLiteral("/t.sdb");
        db::Connection c;
        ASSERT_TRUE(c.create(path, kPassword)) << c.lastError().toStdString();
        ASSERT_TRUE(c.executeScript(QStringLiteral(
            "CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE NOCASE, N INTEGER, D REAL);"
            "INSERT INTO T (Name, N, D) VALUES ('Alpha', 1, 41000.5);"
            "INSERT INTO T (Name, N, D) VALUES ('beta', 2, NULL);")));
        ASSERT_TRUE(conn.open(path, kPassword)) << conn.lastError().toStdString();
    }
    QTemporaryDir dir;
    QString path;
    db::Connection conn;
};

TEST(DbOpen, MissingFileIsAnErrorAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString p = dir.path() + QStringLiteral("/none.sdb");
    db::Connection c;
    EXPECT_FALSE(c.open(p, kPassword));
    EXPECT_FALSE(c.lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(p));
}

TEST_F(DbTest, WrongKeyIsDetectedAtOpen)
{
    db::Connection other;
    EXPECT_FALSE(other.open(path, QStringLiteral("wrong")));
    EXPECT_FALSE(other.isOpen());
    EXPECT_FALSE(other.lastError().isEmpty());
}

TEST_F(DbTest, FileIsUnreadableWithoutTheKey)
{
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

TEST_F(DbTest, ExecuteReportsRowsAffectedAndErrors)
{
    EXPECT_EQ(conn.execute(QStringLiteral("UPDATE T SET N = N + 1")), 2);
    EXPECT_EQ(conn.execute(QStringLiteral("UPDATE T SET N = 0 WHERE Name = :n"),
                  {{QStringLiteral("n"), QStringLiteral("ALPHA")}}),
        1);
    EXPECT_EQ(conn.execute(QStringLiteral("UPDATE Missing SET X = 1")), -1);
    EXPECT_TRUE(conn.lastError().contains(QStringLiteral("Missing")));
}

TEST_F(DbTest, RecordsetFieldsByNameWithoutCase)
{
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select * from T order by id")));
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.field(QStringLiteral("name")).asString(), QStringLiteral("Alpha"));
    EXPECT_EQ(rs.field(QStringLiteral("N")).asInteger(), 1);
    EXPECT_EQ(rs.field(QStringLiteral("d")).asDateTime(), base::fromJetDay(41000.5));
    rs.next();
    EXPECT_TRUE(rs.field(QStringLiteral("D")).isNull());
    EXPECT_FALSE(rs.field(QStringLiteral("nothing")).exists());
    rs.next();
    EXPECT_TRUE(rs.eof());
    EXPECT_TRUE(rs.locate({QStringLiteral("name")}, {QStringLiteral("BETA")}));
    EXPECT_EQ(rs.recNo(), 1);
}

TEST_F(DbTest, RecordsetAppendEditDeleteThroughRowid)
{
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select Name, N from T where N > :min"), {{QStringLiteral(":min"), 0}}));
    ASSERT_TRUE(rs.canModify());
    ASSERT_TRUE(rs.append());
    rs.setValue(QStringLiteral("name"), QStringLiteral("gamma"));
    rs.setValue(QStringLiteral("N"), 3);
    ASSERT_TRUE(rs.post()) << rs.lastError().toStdString();
    ASSERT_TRUE(rs.locate({QStringLiteral("Name")}, {QStringLiteral("alpha")}));
    ASSERT_TRUE(rs.edit());
    rs.setValue(QStringLiteral("N"), 10);
    ASSERT_TRUE(rs.post());
    ASSERT_TRUE(rs.locate({QStringLiteral("Name")}, {QStringLiteral("beta")}));
    ASSERT_TRUE(rs.remove());

    db::Recordset check;
    ASSERT_TRUE(check.open(conn, QStringLiteral("select ID, Name, N from T order by ID")));
    ASSERT_EQ(check.recordCount(), 2);
    EXPECT_EQ(check.field(QStringLiteral("N")).asInteger(), 10);
    check.next();
    EXPECT_EQ(check.field(QStringLiteral("Name")).asString(), QStringLiteral("gamma"));
    EXPECT_EQ(check.field(QStringLiteral("ID")).asInteger(), 3); // autonumber filled
}

TEST_F(DbTest, AggregatesAndJoinsAreReadOnly)
{
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select max(N) as m from T")));
    EXPECT_FALSE(rs.canModify());
    EXPECT_FALSE(rs.append());
    EXPECT_EQ(rs.field(QStringLiteral("M")).asInteger(), 2);
}

struct FunctionCase {
    const char *expr;
    QVariant expected;
};

TEST_F(DbTest, JetFunctions)
{
    testing_support::FakeClock clock(QDateTime(QDate(2014, 3, 5), QTime(12, 0)));
    const FunctionCase cases[] = {
        {"val('12abc')", 12.0},
        {"val(' 1 2 . 5x')", 12.5},
        {"val('abc')", 0.0},
        {"val('-3e2')", -300.0},
        {"val(7)", 7},
        {"iif(1 > 0, 'y', 'n')", QStringLiteral("y")},
        {"iif(NULL, 'y', 'n')", QStringLiteral("n")},
        {"cdate('2014-03-05 12:00:00')", base::toJetDay(QDateTime(QDate(2014, 3, 5), QTime(12, 0)))},
        {"cdate('1899-12-30')", 0.0},
        {"now()", base::toJetDay(QDateTime(QDate(2014, 3, 5), QTime(12, 0)))},
        {"(select last(Name) from (select Name from T order by ID))", QStringLiteral("beta")},
        {"'RJ' || '(' || '人教版' || ')'", QStringLiteral("RJ(人教版)")},
    };
    for (const auto &c : cases) {
        db::Recordset rs;
        ASSERT_TRUE(rs.open(conn, QStringLiteral("select %1 as v").arg(QString::fromUtf8(c.expr))))
            << c.expr << rs.lastError().toStdString();
        const QVariant v = rs.field(QStringLiteral("v")).value();
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(v.toDouble(), c.expected.toDouble()) << c.expr;
        else
            EXPECT_EQ(v.toString(), c.expected.toString()) << c.expr;
    }
}

TEST(JetDate, DayNumbersRoundTrip)
{
    EXPECT_EQ(base::toJetDay(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_EQ(base::toJetDay(QDateTime(QDate(1900, 1, 1), QTime(6, 0))), 2.25);
    const QDateTime t(QDate(2026, 12, 12), QTime(13, 31, 7));
    EXPECT_EQ(base::fromJetDay(base::toJetDay(t)), t);
    EXPECT_EQ(base::parseDateText(QStringLiteral("2014-3-5 8:05")), QDateTime(QDate(2014, 3, 5), QTime(8, 5)));
    EXPECT_FALSE(base::parseDateText(QStringLiteral("2014-13-01")).isValid());
}

// A thread that runs one piece of work and tells, through the kernel, where it waits: the
// test sees the thread blocked instead of assuming it after a pause.
class BlockingWorker {
public:
    explicit BlockingWorker(std::function<void()> work)
        : m_thread(QThread::create([this, work = std::move(work)] {
              m_tid = gettid();
              m_started.count_down();
              work();
          }))
    {
        m_thread->start();
        m_started.wait();
    }
    ~BlockingWorker()
    {
        m_thread->wait();
        delete m_thread;
    }

    // True once the thread sleeps in one of the given system calls; false when it ended
    // first or the time is up.
    bool blockedIn(std::initializer_list<long> calls, int timeoutMs = 20000) const
    {
        const QString file = QStringLiteral("/proc/self/task/%1/syscall").arg(m_tid.load());
        QDeadlineTimer deadline(timeoutMs);
        while (!m_thread->isFinished() && !deadline.hasExpired()) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) {
                bool number = false;
                const long call = f.readAll().split(' ').value(0).trimmed().toLong(&number); // "running" otherwise
                if (number && std::find(calls.begin(), calls.end(), call) != calls.end())
                    return true;
            }
            QThread::yieldCurrentThread();
        }
        return false;
    }

private:
    std::atomic<pid_t> m_tid {0};
    std::latch m_started {1};
    QThread *m_thread;
};

TEST_F(DbTest, SecondConnectionWaitsForTheWriterInsteadOfFailing)
{
    db::Connection other;
    ASSERT_TRUE(other.open(path, kPassword));
    ASSERT_TRUE(conn.beginTransaction());
    ASSERT_EQ(conn.execute(QStringLiteral("UPDATE T SET N = 5")), 2);
    std::atomic<int> otherResult {-2};
    {
        BlockingWorker worker([&] { otherResult = other.execute(QStringLiteral("UPDATE T SET N = 6 WHERE ID = 1")); });
        // Waiting for a lock, SQLite sleeps between its tries.
        const bool waiting = worker.blockedIn({SYS_nanosleep, SYS_clock_nanosleep});
        EXPECT_TRUE(waiting) << "the other writer never waited for the lock";
        EXPECT_EQ(otherResult.load(), -2);
        ASSERT_TRUE(conn.commit());
    }
    EXPECT_EQ(otherResult.load(), 1);
}

TEST_F(DbTest, TransactionKeepsASharedConnectionToItsThread)
{
    // Another thread's statements on the same connection wait until the transaction ends,
    // so they can't slip into it and be rolled back with it.
    ASSERT_TRUE(conn.beginTransaction());
    conn.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('tx')"));
    {
        BlockingWorker worker([&] { conn.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('other')")); });
        const bool waiting = worker.blockedIn({SYS_futex});
        EXPECT_TRUE(waiting) << "the other thread's statement did not wait for the transaction";
        ASSERT_TRUE(conn.rollback());
    }
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select Name from T where Name in ('tx', 'other')")));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.field(QStringLiteral("Name")).asString(), QStringLiteral("other"));
}

// The key this process derives itself must be SQLCipher's own, or every open would fall back
// to deriving again.
TEST_F(DbTest, DerivedKeyIsTheOnePasswordOpens)
{
    const QByteArray salt = db::fileSalt(path);
    ASSERT_EQ(salt.size(), 16);
    const auto readsWith = [&](const QByteArray &key) {
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_key(raw, key.constData(), static_cast<int>(key.size()));
        const bool ok = sqlite3_exec(raw, "SELECT count(*) FROM T", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(raw);
        return ok;
    };
    EXPECT_TRUE(readsWith(db::deriveRawKey(kPassword, salt)));
    EXPECT_FALSE(readsWith(db::deriveRawKey(QStringLiteral("wrong"), salt)));
    EXPECT_TRUE(db::deriveRawKey(kPassword, QByteArray()).isEmpty());
}

// The derivation must agree with OpenSSL's PBKDF2 on every password length around the
// 64-byte block (a longer one is hashed first), on salts of any length, on one round and many,
// and on outputs that end inside a second block.
TEST(DbKeyDerivation, Pbkdf2AgreesWithOpenSsl)
{
    const struct {
        QByteArray password;
        QByteArray salt;
        int rounds;
        int size;
    } cases[] = {
        {"", "", 1, 20},
        {"password", "salt", 1, 20},
        {"password", "salt", 2, 20},
        {"password", "salt", 4096, 32},
        {QByteArray(63, 'a'), QByteArray(16, '\0'), 100, 32},
        {QByteArray(64, 'b'), QByteArray(16, '\xff'), 100, 32},
        {QByteArray(65, 'c'), "sixteen byte salt", 100, 41},
        {QByteArray(200, 'd'), QByteArray(70, 's'), 64000, 32},
        {"\xe9\x9d\x92\xe6\xa2\xa7", "x", 3, 7},
    };
    for (const auto &c : cases) {
        QByteArray expected(c.size, '\0');
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.constData(), int(c.password.size()),
                      reinterpret_cast<const unsigned char *>(c.salt.constData()), int(c.salt.size()), c.rounds,
                      EVP_sha1(), c.size, reinterpret_cast<unsigned char *>(expected.data())),
            1);
        EXPECT_EQ(db::pbkdf2HmacSha1(c.password, c.salt, c.rounds, c.size).toHex(), expected.toHex())
            << c.password.size() << " byte password, " << c.rounds << " rounds";
    }
}

// A derived key is kept only when it opens the file, and a password that opened nothing
// leaves the right one free to open it.
TEST(DbKeyDerivation, KeepsOnlyAKeyThatOpensTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/derived.sdb");
    {
        db::Connection c;
        ASSERT_TRUE(c.create(path, kPassword));
        ASSERT_TRUE(c.executeScript(QStringLiteral("CREATE TABLE A (X INTEGER)")));
    }
    const QByteArray salt = db::fileSalt(path);
    db::forgetRawKey(salt, kPassword);
    const struct {
        QString password;
        bool opens;
    } cases[] = {{QStringLiteral("wrong"), false}, {QString(), false}, {kPassword, true}};
    for (const auto &c : cases) {
        db::Connection first;
        EXPECT_EQ(first.open(path, c.password), c.opens) << c.password.toStdString();
        EXPECT_EQ(db::cachedRawKey(salt, c.password).isEmpty(), !c.opens) << c.password.toStdString();
        db::Connection again;
        EXPECT_EQ(again.open(path, c.password), c.opens) << c.password.toStdString();
    }
}

TEST_F(DbTest, WrongPasswordIsRefusedAfterTheRightOneOpened)
{
    // conn opened with the right password, so its key is cached.
    ASSERT_FALSE(db::cachedRawKey(db::fileSalt(path), kPassword).isEmpty());
    for (const QString &wrong : {QStringLiteral("wrong"), QString(), kPassword + QLatin1Char(' '), kPassword.left(9)}) {
        db::Connection other;
        EXPECT_FALSE(other.open(path, wrong)) << wrong.toStdString();
        EXPECT_FALSE(other.lastError().isEmpty());
        EXPECT_TRUE(db::cachedRawKey(db::fileSalt(path), wrong).isEmpty());
    }

    // Another file in its place has a salt of its own: the cached key of the old one neither
    // opens it nor stops its own password from opening it.
    const QString otherPath = dir.path() + QStringLiteral("/other.sdb");
    const QString otherPassword = QStringLiteral("other");
    {
        db::Connection c;
        ASSERT_TRUE(c.create(otherPath, otherPassword));
        ASSERT_TRUE(c.executeScript(QStringLiteral("CREATE TABLE O (X INTEGER)")));
    }
    conn.close();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(otherPath, path));
    db::Connection replaced;
    EXPECT_FALSE(replaced.open(path, kPassword));
    ASSERT_TRUE(replaced.open(path, otherPassword)) << replaced.lastError().toStdString();
    EXPECT_EQ(replaced.execute(QStringLiteral("INSERT INTO O VALUES (1)")), 1);
}

TEST_F(DbTest, ConnectionsOfTwoThreadsWriteWhileAReaderHoldsItsSnapshot)
{
    db::Recordset mode;
    ASSERT_TRUE(mode.open(conn, QStringLiteral("PRAGMA journal_mode")));
    EXPECT_EQ(mode.field(0).asString(), QStringLiteral("wal"));

    // A reader in the middle of a statement does not hold the writers back.
    sqlite3_stmt *reading = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn.handle(), "SELECT Name FROM T", -1, &reading, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);

    constexpr int kRows = 50;
    std::latch ready(2);
    std::atomic<int> failures {0};
    const auto writer = [&](const QString &name) {
        db::Connection own;
        if (!own.open(path, kPassword)) {
            ++failures;
            ready.count_down();
            return;
        }
        ready.arrive_and_wait();
        for (int i = 0; i < kRows; ++i) {
            if (!own.beginTransaction()) {
                ++failures;
                continue;
            }
            if (own.execute(QStringLiteral("INSERT INTO T (Name, N) VALUES (:n, :i)"),
                    {{QStringLiteral("n"), name}, {QStringLiteral("i"), i}})
                    != 1
                || !own.commit())
                ++failures;
        }
    };
    std::unique_ptr<QThread> a(QThread::create(writer, QStringLiteral("a")));
    std::unique_ptr<QThread> b(QThread::create(writer, QStringLiteral("b")));
    a->start();
    b->start();
    ASSERT_TRUE(a->wait(QDeadlineTimer(60000)));
    ASSERT_TRUE(b->wait(QDeadlineTimer(60000)));
    EXPECT_EQ(failures.load(), 0);
    int seen = 1;
    while (sqlite3_step(reading) == SQLITE_ROW)
        ++seen;
    EXPECT_EQ(seen, 2) << "the open statement saw rows committed after it began";
    sqlite3_finalize(reading);

    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select Name, count(*) as c from T where N is not null group by Name")));
    EXPECT_EQ(rs.recordCount(), 4);
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select count(*) from T")));
    EXPECT_EQ(rs.field(0).asInteger(), 2 + 2 * kRows);
}

// The command-line tool stands in for the updater: another process that opens the file with
// the password while this one has it open, and writes to it. A later connection of this
// process must not drop the locks of the first: the other process would then take itself for
// the last one and delete the write-ahead log under this one.
TEST_F(DbTest, AnotherProcessWritesWhileThisOneHasTheFileOpen)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (tool.isEmpty())
        GTEST_SKIP() << "no sqlcipher command-line tool";
    db::Connection second;
    ASSERT_TRUE(second.open(path, kPassword)) << second.lastError().toStdString();
    EXPECT_GT(testing_support::posixLocksHeldOn(path), 0) << "the connections hold no lock on the database file";
    ASSERT_TRUE(conn.beginTransaction());
    ASSERT_EQ(conn.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('here')")), 1);
    ASSERT_TRUE(conn.commit());
    db::Recordset before;
    ASSERT_TRUE(before.open(conn, QStringLiteral("select count(*) from T")));

    QProcess p;
    p.start(tool, {path});
    ASSERT_TRUE(p.waitForStarted());
    p.write((QStringLiteral("PRAGMA key='%1';\n"
                            "SELECT count(*) FROM T;\n"
                            "INSERT INTO T (Name) VALUES ('there');\n")
                 .arg(kPassword))
                .toUtf8());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray::number(before.field(0).asInteger())) << out.toStdString();

    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select count(*) from T where Name in ('here', 'there')")));
    EXPECT_EQ(rs.field(0).asInteger(), 2);
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-shm")));
    EXPECT_GT(testing_support::posixLocksHeldOn(path), 0);
    ASSERT_EQ(second.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('again')")), 1);
    ASSERT_TRUE(rs.open(second, QStringLiteral("PRAGMA integrity_check")));
    EXPECT_EQ(rs.field(0).asString(), QStringLiteral("ok"));
}

// Waits for other connections' locks shortened for one test.
class ShortBusyTimeout {
public:
    explicit ShortBusyTimeout(int ms) { db::Connection::setBusyTimeoutMs(ms); }
    ~ShortBusyTimeout() { db::Connection::setBusyTimeoutMs(0); }
};

QString journalMode(db::Connection &c)
{
    db::Recordset rs;
    return rs.open(c, QStringLiteral("PRAGMA journal_mode")) ? rs.field(0).asString() : c.lastError();
}

// Puts the test's file back in the rollback-journal mode of older files, in which another
// process's transaction keeps this one's readers out or the file from switching.
void useOldJournalMode(db::Connection &only)
{
    db::Recordset rs;
    ASSERT_TRUE(rs.open(only, QStringLiteral("PRAGMA journal_mode=DELETE")));
    ASSERT_EQ(rs.field(0).asString(), QStringLiteral("delete"));
    rs.close();
    only.close();
}

// A file another process holds beyond the wait is waited for once, by the open's first way of
// keying it, and reported as busy: the second way (the password itself) would only wait again.
// A busy file says nothing about the key, which stays cached.
TEST_F(DbTest, OpenOfAFileAnotherProcessHoldsWaitsOnceAndReportsBusy)
{
    if (testing_support::sqlcipherTool().isEmpty())
        GTEST_SKIP() << "no sqlcipher command-line tool";
    useOldJournalMode(conn);
    const QByteArray salt = db::fileSalt(path);
    constexpr int kTimeoutMs = 1000;
    const ShortBusyTimeout wait(kTimeoutMs);
    testing_support::ToolLock lock(path, kPassword, QStringLiteral("BEGIN EXCLUSIVE;"));
    ASSERT_TRUE(lock.held());
    for (const bool keyCached : {true, false}) {
        if (!keyCached)
            db::forgetRawKey(salt, kPassword);
        ASSERT_EQ(db::cachedRawKey(salt, kPassword).isEmpty(), !keyCached);
        db::Connection c;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(c.open(path, kPassword));
        const qint64 waited = clock.elapsed();
        EXPECT_EQ(c.lastErrorKind(), db::ErrorKind::Busy) << c.lastError().toStdString();
        EXPECT_GE(waited, kTimeoutMs - 50) << "key cached: " << keyCached;
        // Two waits take twice the timeout.
        EXPECT_LT(waited, 2 * kTimeoutMs - 100) << "key cached: " << keyCached;
        if (keyCached) {
            EXPECT_FALSE(db::cachedRawKey(salt, kPassword).isEmpty());
        }
    }
    lock.release();
    db::Connection c;
    EXPECT_TRUE(c.open(path, kPassword)) << c.lastError().toStdString();
}

// Another process reading a file in the old mode keeps it from switching to the log for as long
// as it reads: the open goes on at once in the old mode, reads and writes (with a sync at every
// commit), and a later open switches.
TEST_F(DbTest, AnotherProcesssReaderLeavesTheFileInTheOldModeWithoutAWait)
{
    if (testing_support::sqlcipherTool().isEmpty())
        GTEST_SKIP() << "no sqlcipher command-line tool";
    useOldJournalMode(conn);
    constexpr int kTimeoutMs = 3000;
    const ShortBusyTimeout wait(kTimeoutMs);
    testing_support::ToolLock reader(path, kPassword, QStringLiteral("BEGIN; SELECT count(*) FROM T;"));
    ASSERT_TRUE(reader.held());
    db::Connection c;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(c.open(path, kPassword)) << c.lastError().toStdString();
    EXPECT_LT(clock.elapsed(), kTimeoutMs * 2 / 3);
    EXPECT_EQ(journalMode(c), QStringLiteral("delete"));
    db::Recordset rs;
    ASSERT_TRUE(rs.open(c, QStringLiteral("PRAGMA synchronous")));
    EXPECT_EQ(rs.field(0).asInteger(), 3); // EXTRA: a deleted journal cannot come back to undo a commit
    ASSERT_TRUE(rs.open(c, QStringLiteral("select count(*) from T")));
    EXPECT_EQ(rs.field(0).asInteger(), 2);
    rs.close();

    reader.release();
    EXPECT_EQ(c.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('old mode')")), 1) << c.lastError().toStdString();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    db::Connection later;
    ASSERT_TRUE(later.open(path, kPassword)) << later.lastError().toStdString();
    EXPECT_EQ(journalMode(later), QStringLiteral("wal"));
    EXPECT_EQ(c.execute(QStringLiteral("INSERT INTO T (Name) VALUES ('log')")), 1) << c.lastError().toStdString();
    ASSERT_TRUE(rs.open(later, QStringLiteral("select count(*) from T")));
    EXPECT_EQ(rs.field(0).asInteger(), 4);
}

// A thread may do work of its own between the tries of a wait for a lock (the start-up paints its
// window): the wait still ends at the timeout, however long that work takes, and only the thread
// that set it does it.
TEST_F(DbTest, WorkBetweenTheTriesOfAWaitKeepsItsTimeout)
{
    constexpr int kTimeoutMs = 600;
    const ShortBusyTimeout wait(kTimeoutMs);
    db::Connection other;
    ASSERT_TRUE(other.open(path, kPassword));
    ASSERT_TRUE(conn.beginTransaction());
    ASSERT_EQ(conn.execute(QStringLiteral("UPDATE T SET N = 5")), 2);

    static std::atomic<int> calls;
    calls = 0;
    db::Connection::setThreadLockWait([](int ms) {
        ++calls;
        QThread::msleep(static_cast<unsigned long>(ms) * 3);
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(other.execute(QStringLiteral("UPDATE T SET N = 6")), -1);
    const qint64 waited = clock.elapsed();
    db::Connection::setThreadLockWait(nullptr);
    EXPECT_EQ(other.lastErrorKind(), db::ErrorKind::Busy) << other.lastError().toStdString();
    EXPECT_GT(calls.load(), 0);
    EXPECT_GE(waited, kTimeoutMs - 50);
    // The last try's work overshoots by three times SQLite's longest sleep at most; sleeps added
    // up would have let the work run three times the timeout.
    EXPECT_LT(waited, 2 * kTimeoutMs);

    // Another thread sleeps as before.
    const int before = calls;
    std::unique_ptr<QThread> t(
        QThread::create([&] { EXPECT_EQ(other.execute(QStringLiteral("UPDATE T SET N = 7")), -1); }));
    db::Connection::setThreadLockWait([](int) { ++calls; });
    t->start();
    ASSERT_TRUE(t->wait(QDeadlineTimer(30000)));
    db::Connection::setThreadLockWait(nullptr);
    EXPECT_EQ(calls.load(), before);
    ASSERT_TRUE(conn.commit());
}

// Once waits are called off (the program is stopping), a wait inside a WaitsEndOnCall scope
// ends at its next try and its statement fails as busy; one outside keeps waiting and gets the
// lock when it comes, as a save of the student's work must.
TEST_F(DbTest, CalledOffWaitsEndOnlyInsideTheirScope)
{
    const ShortBusyTimeout wait(60000);
    static std::atomic<bool> calledOff;
    static std::atomic<int> tries;
    db::Connection::setWaitsCalledOff([] { return calledOff.load(); });
    const auto until = [](const std::function<bool()> &pred) {
        const QDeadlineTimer deadline(30000);
        while (!pred() && !deadline.hasExpired())
            QThread::msleep(1);
        return pred();
    };
    for (const bool inScope : {true, false}) {
        SCOPED_TRACE(inScope ? "inside a scope" : "outside");
        calledOff = false;
        tries = 0;
        db::Connection other;
        ASSERT_TRUE(other.open(path, kPassword));
        ASSERT_TRUE(conn.beginTransaction());
        ASSERT_EQ(conn.execute(QStringLiteral("UPDATE T SET N = 5")), 2);
        std::atomic<int> changed {0};
        std::unique_ptr<QThread> t(QThread::create([&] {
            std::optional<db::WaitsEndOnCall> scope;
            if (inScope)
                scope.emplace();
            db::Connection::setThreadLockWait([](int) {
                ++tries;
                QThread::msleep(1);
            });
            changed = other.execute(QStringLiteral("UPDATE T SET N = 6"));
            db::Connection::setThreadLockWait(nullptr);
        }));
        t->start();
        ASSERT_TRUE(until([] { return tries > 0; })) << "never waited";
        calledOff = true;
        if (!inScope) {
            const int seen = tries;
            EXPECT_TRUE(until([seen] { return tries > seen + 10; })) << "stopped waiting";
            ASSERT_TRUE(conn.commit());
        }
        ASSERT_TRUE(t->wait(QDeadlineTimer(30000)));
        if (inScope) {
            EXPECT_EQ(changed.load(), -1);
            EXPECT_EQ(other.lastErrorKind(), db::ErrorKind::Busy) << other.lastError().toStdString();
            ASSERT_TRUE(conn.rollback());
        } else {
            EXPECT_EQ(changed.load(), 2) << other.lastError().toStdString();
        }
    }
    db::Connection::setWaitsCalledOff(nullptr);
}

// A connection told not to wait fails at once; told to wait again, it waits in this layer's way
// (the thread's work between tries runs), not in SQLite's own.
TEST_F(DbTest, LockWaitOfOneConnectionIsSetInThisLayersWay)
{
    static std::atomic<int> tries;
    tries = 0;
    db::Connection other;
    ASSERT_TRUE(other.open(path, kPassword));
    ASSERT_TRUE(conn.beginTransaction());
    ASSERT_EQ(conn.execute(QStringLiteral("UPDATE T SET N = 5")), 2);
    db::Connection::setThreadLockWait([](int) { ++tries; });
    other.setLockWaitMs(0);
    EXPECT_EQ(other.execute(QStringLiteral("UPDATE T SET N = 6")), -1);
    EXPECT_EQ(tries.load(), 0);
    other.setLockWaitMs(200);
    EXPECT_EQ(other.execute(QStringLiteral("UPDATE T SET N = 6")), -1);
    EXPECT_GT(tries.load(), 0);
    db::Connection::setThreadLockWait(nullptr);
    ASSERT_TRUE(conn.rollback());
}

} // namespace
