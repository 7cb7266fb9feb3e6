/*
 * Drives db::Transaction through a table of cases: commit, commit without disk, early return,
 * exception, rollback, failed deferred key check, nesting, a transaction SQLite ended itself, and
 * a failed begin. Each case runs on the DbFile fixture: table P holds ID 1, and T references it
 * through a deferred foreign key. Afterwards EndsOnEveryPath requires the connection to be out of
 * its transaction, its mutex free for another thread, and T's emptiness to match the case.
 * DurableTest records syncs to check what a durable answer means. Further tests cover error kinds,
 * a Result without text, and insertRow.
 */
#include "platform/db/Transaction.h"
#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"
#include "platform/db/Result.h"
#include "tests/support/DiskSyncs.h"

#include <QTemporaryDir>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// The same password serves the fixture's create and every open after it, including the reopen in
// the closed-connection case.
const QString kPassword = QStringLiteral("pw");

// The default parent 1 is the one row SetUp puts in P, so the key check passes.
void addRow(db::Connection &conn, int parent = 1)
{
    ASSERT_EQ(
        conn.execute(QStringLiteral("insert into T(Name, P) values('tx', :p)"), {{QStringLiteral("p"), parent}}), 1)
        << conn.lastError().toStdString();
}

// A row whose parent is missing: the deferred key check fails the commit, not the insert.
void addOrphan(db::Connection &conn)
{
    addRow(conn, 99);
}

// Compared character for character with the connection's error text in several cases, so it must
// match the library's message exactly.
const char kUndone[]
    = "the transaction was rolled back; nothing runs on this connection until its outermost scope ends";

// What the last commit of a case said, and whether it stored the work for good.
struct Ended {
    // The defaults make Ended() mean that no commit ran: an ok Result and not durable.
    Ended(db::Result r = {}, bool d = false) : result(std::move(r)), durable(d) { }
    db::Result result;
    bool durable;
};

Ended commitOf(db::Transaction &tx, bool toDisk = true)
{
    // durable() is read after the commit has answered, so it reflects that commit.
    db::Result r = toDisk ? tx.commitToDisk() : tx.commit();
    return {r, tx.durable()};
}

// Whether another thread could take the connection now.
bool freeForAnotherThread(db::Connection &conn)
{
    bool free = false;
    // The probe runs on its own thread, which is joined before free is read, so the by-reference
    // capture ends in time.
    std::thread([&] {
        free = conn.mutex().tryLock();
        // The probe unlocks at once, so it never leaves the connection held.
        if (free)
            conn.mutex().unlock();
    }).join();
    return free;
}

// Every way of running a statement on the connection refuses with the same error.
void expectEveryStatementRefused(db::Connection &c)
{
    const QString undone = QString::fromUtf8(kUndone);
    EXPECT_EQ(c.execute(QStringLiteral("insert into T(Name, P) values('after', 1)")), -1);
    EXPECT_EQ(c.lastError(), undone);
    EXPECT_EQ(db::insertRow(c, QStringLiteral("T"), {{QStringLiteral("Name"), QStringLiteral("after")}}), -1);
    EXPECT_EQ(c.executeOne(QStringLiteral("insert into T(Name, P) values('after', 1)")), -1);
    EXPECT_FALSE(c.executeScript(QStringLiteral("insert into T(Name, P) values('after', 1);")));
    EXPECT_EQ(c.lastError(), undone);
    db::Recordset rs;
    EXPECT_FALSE(rs.open(c, QStringLiteral("select count(*) from T")));
    EXPECT_EQ(rs.lastError(), undone);
    // Even a fresh Transaction cannot begin, so the refusal covers new scopes as well as
    // statements.
    db::Transaction another(c);
    EXPECT_EQ(another.begun().error(), undone);
}

struct Case {
    const char *name;
    // Runs the work; returns what the last commit said (a default Result when none ran).
    std::function<Ended(db::Connection &)> work;
    // kept means T has at least one row afterwards; committed is whether the last Result was ok.
    bool kept;
    bool committed;
    const char *error = "";
    bool durable = false;
};

const Case kCases[] = {
    {"commit keeps the work",
        [](db::Connection &c) {
            db::Transaction tx(c);
            addRow(c);
            return commitOf(tx);
        },
        true, true, "", true},
    {"a commit not asked for the disk keeps the work, not durable",
        [](db::Connection &c) {
            db::Transaction tx(c);
            addRow(c);
            return commitOf(tx, false);
        },
        true, true},
    {"an early return rolls back",
        [](db::Connection &c) {
            db::Transaction tx(c);
            addRow(c);
            // The default Result is ok, so committed is true even though the destructor rolls the
            // row back.
            return db::Result();
        },
        false, true},
    {"an exception rolls back",
        [](db::Connection &c) {
            try {
                db::Transaction tx(c);
                addRow(c);
                // tx is destroyed during unwinding, before the catch runs, so the rollback has
                // already happened when the lambda returns.
                throw std::runtime_error("stop");
            } catch (const std::runtime_error &) {
            }
            return db::Result();
        },
        false, true},
    {"a rollback ends it; a later commit is refused",
        [](db::Connection &c) {
            db::Transaction tx(c);
            addRow(c);
            tx.rollback();
            EXPECT_FALSE(tx.isOpen());
            // The commit after a rollback fails with "no transaction is active", and nothing was
            // stored.
            return commitOf(tx);
        },
        false, false, "no transaction is active"},
    {"a failed commit is reported and rolled back",
        [](db::Connection &c) {
            db::Transaction tx(c);
            addRow(c);
            // P has no ID 99, so both inserts succeed and the deferred check fails the commit,
            // undoing the good row too.
            addOrphan(c);
            return commitOf(tx);
        },
        false, false, "FOREIGN KEY constraint failed"},
    {"nested, both commit; only the outermost stores for good",
        [](db::Connection &c) {
            db::Transaction outer(c);
            {
                db::Transaction inner(c);
                addRow(c);
                const Ended e = commitOf(inner);
                EXPECT_TRUE(e.result.ok());
                // An inner commit succeeds but is never durable; only the outermost can store for
                // good.
                EXPECT_FALSE(e.durable);
            }
            EXPECT_TRUE(c.inTransaction());
            // The connection is still in the outer transaction after the inner scope ends, so the
            // outer commit is the one that can be durable.
            return commitOf(outer);
        },
        true, true, "", true},
    {"nested, the outermost decides",
        [](db::Connection &c) {
            db::Transaction outer(c);
            // Locals are destroyed in reverse order: inner after its commit, then outer
            // uncommitted, which rolls back the row.
            db::Transaction inner(c);
            addRow(c);
            return commitOf(inner);
        },
        false, true},
    {"nested, an inner rollback undoes the whole and refuses the rest",
        [](db::Connection &c) {
            db::Transaction outer(c);
            addRow(c);
            {
                // inner leaves scope without a commit, which rolls back the whole transaction, not
                // just its own row.
                db::Transaction inner(c);
                addRow(c);
            }
            // Still the outer scope's: no other thread slips in, nothing is stored on its own.
            EXPECT_TRUE(c.inTransaction());
            EXPECT_FALSE(freeForAnotherThread(c));
            expectEveryStatementRefused(c);
            // The outer commit then reports kUndone instead of succeeding.
            return commitOf(outer);
        },
        false, false, kUndone},
    {"nested, an inner commit after an inner rollback is refused",
        [](db::Connection &c) {
            db::Transaction outer(c);
            db::Transaction middle(c);
            {
                db::Transaction inner(c);
                addRow(c);
                inner.rollback();
            }
            const Ended e = commitOf(middle);
            EXPECT_EQ(e.result.error(), QString::fromUtf8(kUndone));
            expectEveryStatementRefused(c);
            // An empty Ended is returned, so the expectations are committed true and no error; the
            // refusal itself is checked just above.
            return Ended();
        },
        false, true},
    {"a transaction SQLite ended itself refuses the rest",
        [](db::Connection &c) {
            db::Transaction tx(c);
            addRow(c);
            // P already holds 1, so the conflict runs SQLite's OR ROLLBACK resolution and ends the
            // transaction underneath tx.
            EXPECT_EQ(c.execute(QStringLiteral("insert or rollback into P values (1)")), -1);
            expectEveryStatementRefused(c);
            return commitOf(tx);
        },
        false, false, kUndone},
    {"a begin that fails holds nothing",
        [](db::Connection &c) {
            // Closing first makes the begin fail; commit then returns the same error.
            c.close();
            db::Transaction tx(c);
            EXPECT_FALSE(tx.begun().ok());
            EXPECT_EQ(tx.begun().error(), QStringLiteral("connection is closed"));
            EXPECT_FALSE(tx.isOpen());
            const Ended e = commitOf(tx);
            // Reopening lets EndsOnEveryPath run its after-checks on a usable connection; path()
            // is still known after close.
            EXPECT_TRUE(c.open(c.path(), kPassword));
            return e;
        },
        false, false, "connection is closed"},
};

class DbFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = dir.path() + QStringLiteral("/t.sdb");
        db::Connection c;
        // A separate connection builds the file and schema; conn opens it afterwards.
        ASSERT_TRUE(c.create(path, kPassword)) << c.lastError().toStdString();
        ASSERT_TRUE(c.executeScript(
            QStringLiteral("CREATE TABLE P (ID INTEGER PRIMARY KEY); INSERT INTO P VALUES (1);"
                           "CREATE TABLE T (Name TEXT, P INTEGER REFERENCES P(ID) DEFERRABLE INITIALLY DEFERRED);")));
        ASSERT_TRUE(conn.open(path, kPassword)) << conn.lastError().toStdString();
        // SQLite enforces foreign keys per connection, so they are switched on for conn itself.
        ASSERT_GE(conn.execute(QStringLiteral("PRAGMA foreign_keys=ON")), 0);
    }
    QTemporaryDir dir;
    db::Connection conn;
};

class TransactionTest : public DbFile, public ::testing::WithParamInterface<Case> { };

TEST_P(TransactionTest, EndsOnEveryPath)
{
    const Case &c = GetParam();
    const Ended e = c.work(conn);
    EXPECT_EQ(e.result.ok(), c.committed);
    EXPECT_EQ(e.result.error(), QString::fromUtf8(c.error));
    EXPECT_EQ(e.durable, c.durable);
    // Over, the connection free for another thread and running statements again.
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_TRUE(freeForAnotherThread(conn));
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select count(*) from T")));
    // Only emptiness is compared: a kept case leaves a positive count, every other case leaves
    // zero.
    EXPECT_EQ(rs.field(0).asInteger() > 0, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionTest, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case> &info) {
        std::string name;
        for (const char *p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The connection is opened with SQLite's writes and syncs recorded.
struct RecordedDisk {
    testing_support::DiskSyncs syncs;
};
// Bases are built in declaration order, so syncs exists before DbFile's connection is constructed
// and opened, and it is destroyed after that connection.
class DurableTest : public RecordedDisk, public DbFile { };

// A commit answers durable only with what it stored on the disk: the log synced after its
// last write and before the answer. Only the commits asked for it pay for a sync.
TEST_F(DurableTest, ACommitAnsweredDurableIsOnTheDisk)
{
    const struct {
        const char *name;
        bool earlierRow; // a row committed before, not asked for the disk
        bool toDisk;
        bool nested; // inside an outer transaction
        bool diskFails;
        bool durable;
        bool synced; // the log after its last write, before the answer
    } cases[] = {
        {"not asked", false, false, false, false, false, false},
        {"asked", false, true, false, false, true, true},
        {"asked with nothing of its own: what was committed before", true, true, false, false, true, true},
        {"asked inside an outer transaction", false, true, true, false, false, false},
        {"asked, the disk refuses the sync", false, true, false, true, false, false},
    };
    // All cases share one connection, so rows and syncs from earlier cases stay behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool answered = false;
        // Only syncs made before the commit answered count; any later ones are ignored.
        syncs.watch([&] { return !answered; });
        syncs.failSyncs(c.diskFails);
        if (c.earlierRow) {
            // This earlier row is committed without a sync, so the asked commit that follows has
            // nothing of its own to write and must still sync this row.
            db::Transaction tx(conn);
            addRow(conn);
            ASSERT_TRUE(tx.commit().ok());
        }
        std::optional<db::Transaction> outer;
        // The outer transaction begins before tx, which makes tx an inner one.
        if (c.nested)
            outer.emplace(conn);
        db::Transaction tx(conn);
        // Each case adds exactly one row, so five cases leave five.
        if (!c.earlierRow)
            addRow(conn);
        const Ended e = commitOf(tx, c.toDisk);
        answered = true;
        // Syncs are restored so the outer commit and the later cases are not refused.
        syncs.failSyncs(false);
        EXPECT_TRUE(e.result.ok()) << e.result.error().toStdString();
        EXPECT_EQ(e.durable, c.durable);
        EXPECT_EQ(syncs.logSyncedBeforeStep(), c.synced);
        // Only a refused sync leaves text saying what did not reach the disk.
        EXPECT_EQ(tx.notOnDisk().isEmpty(), !c.diskFails) << tx.notOnDisk().toStdString();
        if (outer) {
            // Committing the outer keeps its row and lets the next case start outside a
            // transaction.
            ASSERT_TRUE(outer->commit().ok());
        }
    }
    // Every commit kept its row, the one the disk refused too.
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select count(*) from T")));
    // Five: one row per case, including the one whose sync the disk refused.
    EXPECT_EQ(rs.field(0).asInteger(), 5);
}

// A failure says where it was made whether the same work may succeed later: another
// connection's lock, a full disk, or the database refusing the work itself.
TEST_F(DbFile, AFailureCarriesItsKind)
{
    db::Connection other;
    ASSERT_TRUE(other.open(conn.path(), kPassword)) << other.lastError().toStdString();
    // A wait of zero makes a lock conflict fail at once instead of waiting.
    other.setLockWaitMs(0);
    {
        db::Transaction holding(conn);
        ASSERT_TRUE(holding.begun());
        // conn's open transaction makes the begin on the other connection fail with Busy.
        const db::Transaction waiting(other);
        EXPECT_EQ(waiting.begun().kind(), db::ErrorKind::Busy) << waiting.begun().error().toStdString();
        EXPECT_EQ(waiting.begun().kind(), db::ErrorKind::Busy);
        db::Recordset rs;
        // Reading still works on the other connection; only the write in post is refused as Busy.
        ASSERT_TRUE(rs.open(other, QStringLiteral("select * from P"))) << rs.lastError().toStdString();
        rs.first();
        ASSERT_TRUE(rs.edit() && rs.setValue(QStringLiteral("ID"), 1));
        EXPECT_FALSE(rs.post());
        EXPECT_EQ(rs.lastErrorKind(), db::ErrorKind::Busy) << rs.lastError().toStdString();
    }
    {
        db::Transaction orphan(conn);
        addOrphan(conn);
        const db::Result refused = orphan.commit();
        EXPECT_EQ(refused.kind(), db::ErrorKind::Refused) << refused.error().toStdString();
        EXPECT_EQ(conn.execute(QStringLiteral("insert into Missing values(1)")), -1);
        // A commit failing its key check and a statement naming a missing table are both Refused:
        // retrying the same work will not help.
        EXPECT_EQ(conn.lastErrorKind(), db::ErrorKind::Refused);
    }
    {
        // The file may not grow past what it has now, as on a full disk.
        ASSERT_GE(conn.execute(QStringLiteral("PRAGMA max_page_count = 1")), 0);
        db::Transaction full(conn);
        // The million-byte blob needs new pages, which the page limit forbids; SQLite reports this
        // as a full database, and the connection classes it as Disk.
        EXPECT_EQ(conn.execute(QStringLiteral("insert into T(Name, P) values(zeroblob(1000000), 1)")), -1);
        EXPECT_EQ(conn.lastErrorKind(), db::ErrorKind::Disk) << conn.lastError().toStdString();
        // failureOf builds its Result from the connection's last error and keeps the Disk kind.
        EXPECT_EQ(db::Result::failureOf(conn).kind(), db::ErrorKind::Disk);
    }
    // A failure made by the caller is classed as Refused.
    EXPECT_EQ(db::Result::failure(QStringLiteral("made by the caller")).kind(), db::ErrorKind::Refused);
    EXPECT_EQ(db::Result().kind(), db::ErrorKind::None);
}

TEST(DbResult, AFailureStaysOneWithoutText)
{
    EXPECT_TRUE(db::Result().ok());
    const db::Result f = db::Result::failure(QString());
    EXPECT_FALSE(f.ok());
    EXPECT_FALSE(static_cast<bool>(f));
    // ok() does not depend on the text: an empty message still marks a failure.
    EXPECT_TRUE(f.error().isEmpty());
}

TEST_F(DbFile, InsertRowNamesEachValueItsColumn)
{
    // The null QVariant binds as SQL NULL, and SQLite does not check a NULL foreign key, so the
    // insert passes.
    const db::Params values {{QStringLiteral("Name"), QStringLiteral("named")}, {QStringLiteral("P"), QVariant()}};
    EXPECT_EQ(
        db::insertStatement(QStringLiteral("T"), values), QStringLiteral("insert into T(Name, P) values(:Name, :P)"));
    ASSERT_EQ(db::insertRow(conn, QStringLiteral("T"), values), 1) << conn.lastError().toStdString();
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, QStringLiteral("select Name, P from T")));
    EXPECT_EQ(rs.field(QStringLiteral("Name")).asString(), QStringLiteral("named"));
    EXPECT_TRUE(rs.field(QStringLiteral("P")).isNull());
    // A column that T does not have makes the insert fail with -1 and sets an error text.
    EXPECT_EQ(db::insertRow(conn, QStringLiteral("T"), {{QStringLiteral("Missing"), 1}}), -1);
    EXPECT_FALSE(conn.lastError().isEmpty());
}

} // namespace
