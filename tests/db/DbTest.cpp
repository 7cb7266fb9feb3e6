#include "platform/base/JetDate.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "tests/support/FakeClock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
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

} // namespace
