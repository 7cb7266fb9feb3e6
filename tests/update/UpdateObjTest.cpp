/*
 * Exercises the client's start-up update steps against a temporary program folder, a fake clock, a
 * fake message box and the data module's live connection. The fixture clears the terminate request
 * before and after each test. Its helpers list files, read a single count from a query, and read
 * the error log back from the ANSI code page. The tests cover replacing the updater and running
 * the pending statement file in one transaction, removing it only once stored and synced. They
 * also cover handing a package to the updater's window as a copy-data message, and holding
 * statements back while an install runs or is undecided.
 */
#include "client/update/UpdateObj.h"
#include "client/data/DM.h"
#include "platform/base/Ansi.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/install/InstallRecord.h"
#include "platform/ipc/endpoint/WindowEndpoint.h"
#include "platform/win/Application.h"
#include "tests/support/DiskSyncs.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

class UpdateObjTest : public ::testing::Test {
protected:
    // The terminate request is global state that a hand-off sets, so clearing it on both sides
    // keeps one test's hand-off from leaking into another test's expectations.
    void SetUp() override { win::resetTerminateRequest(); }
    void TearDown() override { win::resetTerminateRequest(); }

    // Lists plain files only, sorted by name, so expectations can compare against a fixed order
    // regardless of how the file system returns entries.
    QStringList names(const QString &rel = QString()) const
    {
        return QDir(folder.file(rel)).entryList(QDir::Files, QDir::Name);
    }
    // Opens the query on the live connection and reports a failed open as a test failure that
    // carries the database's message.
    int count(const QString &sql)
    {
        db::Recordset rs;
        EXPECT_TRUE(rs.open(dm->con1, sql)) << rs.lastError().toStdString();
        // Returns the first column of the first row, or -1 when the query yields no row, a value
        // no count query can produce.
        return rs.isEmpty() ? -1 : rs.field(0).asInteger();
    }
    // The step writes its log in the ANSI code page, so the bytes are converted before any text is
    // searched.
    QString log() const { return base::fromAnsi(folder.readFile(QStringLiteral("log/error.log"))); }

    testing_support::TempProgramDir folder;
    testing_support::FakeMessageBox boxes;
    // Declared after the folder and the message box, so it is constructed after them and destroyed
    // before them.
    std::unique_ptr<TfrmDM> dm = std::make_unique<TfrmDM>();
};

TEST_F(UpdateObjTest, DeliveredUpdaterReplacesTheOldOne)
{
    // A fixed clock makes the name the old updater is kept under predictable: it is the clock's
    // time written as a fourteen-digit year-to-second stamp.
    testing_support::FakeClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 22, 7)));
    // With neither updater file present the call returns 0 and creates nothing.
    EXPECT_EQ(TUpdateObj().ReplaceUpdater(), 0);
    EXPECT_EQ(names(), QStringList());

    folder.writeFile(QStringLiteral("Update.exe"), "old");
    folder.writeFile(QStringLiteral("updateReplace.exe"), "new");
    // The delivered copy takes the updater's name, and the old updater moves to the timestamp
    // name, leaving exactly those two files.
    TUpdateObj().ReplaceUpdater();
    EXPECT_EQ(names(), QStringList({QStringLiteral("20260305142207"), QStringLiteral("Update.exe")}));
    EXPECT_EQ(folder.readFile(QStringLiteral("Update.exe")), "new");
    EXPECT_EQ(folder.readFile(QStringLiteral("20260305142207")), "old");
}

TEST_F(UpdateObjTest, StatementsRunInOneTransactionInTheirEncoding)
{
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    // Two statements separated by a blank line, with CRLF and LF endings and surrounding spaces,
    // hold non-ASCII values, so a wrong decoding fails the row checks.
    const QString statements = QStringLiteral("insert into SysParams(ParamKey,ParamValue) values('K1','一')\r\n"
                                              "\r\n"
                                              "  insert into SysParams(ParamKey,ParamValue) values('K2','二')  \n");
    // Little-endian UTF-16: the byte-order mark, then the string's raw code units, two bytes each.
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(statements.utf16()), statements.size() * 2);
    // The same text is encoded three ways: ANSI with no mark, UTF-8 after its mark, and UTF-16
    // after its mark. Each encoding must decode to the same two rows.
    const QList<Case> cases = {
        {"ANSI", base::toAnsi(statements)},
        {"UTF-8 mark", "\xEF\xBB\xBF" + statements.toUtf8()},
        {"UTF-16 mark", utf16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The keys are cleared before each case, so counts of 1 prove that this case's run
        // inserted the rows.
        dm->con1.execute(QStringLiteral("delete from SysParams where ParamKey in ('K1','K2')"));
        // Removing the log lets the success checks see only this case's lines.
        QFile::remove(folder.file(QStringLiteral("log/error.log")));
        folder.writeFile(QStringLiteral("Data/UpdateSql"), c.bytes);
        EXPECT_TRUE(TUpdateObj().UpdateDataBase());
        EXPECT_EQ(count(QStringLiteral("select count(*) from SysParams where ParamKey='K1' and ParamValue='一'")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from SysParams where ParamKey='K2' and ParamValue='二'")), 1);
        // After success the statement file is gone, so a later start does not run it again.
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Data/UpdateSql"))));
        // The step's name appears in the log for this run.
        EXPECT_TRUE(log().contains(QStringLiteral("UpdateDataBase:   ")));
        // The text logged on success is present; the failing test below expects it to be absent.
        EXPECT_TRUE(log().contains(QStringLiteral("成功!")));
    }
}

TEST_F(UpdateObjTest, IndexStatementsOfUpdateSqlMatchTheSchemaAndReachAnOlderDatabase)
{
    // The statement file delivered with the program, at the path the build supplies.
    QFile source(QStringLiteral(CORVELLO_UPDATE_SQL));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // Each line creates an index the delivered database has, exactly as the schema makes it.
    QStringList names;
    for (const QByteArray &line : bytes.split('\n')) {
        const QString sql = QString::fromUtf8(line).trimmed();
        if (sql.isEmpty())
            continue;
        // Every non-blank line must be an index creation with IF NOT EXISTS, so running it where
        // the index already exists is harmless.
        ASSERT_TRUE(sql.startsWith(QStringLiteral("CREATE INDEX IF NOT EXISTS "))) << sql.toStdString();
        // The space-separated fields of CREATE INDEX IF NOT EXISTS name ON ... are numbered 0 to
        // 5, so field 5 is the index name.
        const QString name = sql.section(QLatin1Char(' '), 5, 5);
        names << name;
        db::Recordset rs;
        ASSERT_TRUE(rs.open(dm->con1, QStringLiteral("select sql from sqlite_master where type='index' and name=:n"),
            {{QStringLiteral("n"), name}}));
        ASSERT_FALSE(rs.isEmpty()) << name.toStdString();
        // The statement the schema stored for the index must equal the line with its IF NOT EXISTS
        // clause taken out.
        EXPECT_EQ(QString(sql).replace(QStringLiteral(" IF NOT EXISTS"), QString()), rs.field(0).asString());
    }
    // Guards against an empty file passing every check without testing anything.
    ASSERT_FALSE(names.isEmpty());

    // A database delivered before them gets them at the next start, once.
    for (const QString &name : std::as_const(names))
        ASSERT_GE(dm->con1.execute(QStringLiteral("drop index ") + name), 0);
    folder.writeFile(QStringLiteral("Data/UpdateSql"), bytes);
    EXPECT_TRUE(TUpdateObj().UpdateDataBase());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Data/UpdateSql"))));
    // Quotes and joins the names for the IN clause, e.g. names a and b give 'a','b'.
    const QString listed = QLatin1Char('\'') + names.join(QStringLiteral("','")) + QLatin1Char('\'');
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from sqlite_master where type='index' and name in (%1)").arg(listed)),
        names.size());
    // One that has them already takes the file as well.
    folder.writeFile(QStringLiteral("Data/UpdateSql"), bytes);
    // A second run against a database that already has the indexes still succeeds and consumes the
    // file, because of the IF NOT EXISTS clause.
    EXPECT_TRUE(TUpdateObj().UpdateDataBase());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Data/UpdateSql"))));
}

TEST_F(UpdateObjTest, FailingStatementRollsBackAndKeepsTheFile)
{
    // With no statement file present the step reports false.
    EXPECT_FALSE(TUpdateObj().UpdateDataBase());

    // The first statement succeeds and the second names a missing table, so the first must be
    // undone along with it.
    const QByteArray bytes = "insert into SysParams(ParamKey,ParamValue) values('K1','1')\r\n"
                             "insert into NoSuchTable values(1)\r\n";
    folder.writeFile(QStringLiteral("Data/UpdateSql"), bytes);
    EXPECT_FALSE(TUpdateObj().UpdateDataBase());
    // Zero rows shows the insert that succeeded was rolled back with the failing statement.
    EXPECT_EQ(count(QStringLiteral("select count(*) from SysParams where ParamKey='K1'")), 0);
    // The file stays byte for byte, so the next start can try the whole file again.
    EXPECT_EQ(folder.readFile(QStringLiteral("Data/UpdateSql")), bytes);
    // The failing statement's error text reaches the log, and the success text does not.
    EXPECT_TRUE(log().contains(QStringLiteral("NoSuchTable")));
    EXPECT_FALSE(log().contains(QStringLiteral("成功!")));
    // The connection is free again for the rest of the program.
    EXPECT_GE(dm->con1.execute(QStringLiteral("update SysParams set ParamValue='x' where ParamKey='none'")), 0);
}

// Each line is one statement inside the step's transaction: a line that would run more, or
// end the transaction early, is refused like a failing one, so nothing is lost or run twice.
TEST_F(UpdateObjTest, LinesStayOneStatementInsideTheTransaction)
{
    // applied says whether the whole file must run and be removed; when it is false, neither key
    // may remain in the table.
    struct Case {
        const char *what;
        QByteArray lines;
        bool applied;
    };
    // The value holds a semicolon inside quotes, so splitting at semicolons must respect string
    // literals.
    const QByteArray k1 = "insert into SysParams(ParamKey,ParamValue) values('K1','a;b')";
    const QByteArray k2 = "insert into SysParams(ParamKey,ParamValue) values('K2','2')";
    // In the commit and rollback cases this failing line comes last. An early commit would leave
    // K1 stored, and an early rollback would let K2 through alone; the counts of zero catch both.
    const QByteArray bad = "insert into NoSuchTable values(1)";
    // The applied cases accept trailing semicolons, line and block comments and empty statements.
    // The others pack two statements or junk on a line, end or begin a transaction, use
    // savepoints, leave a block comment open, or put a semicolon inside a comment or between minus
    // signs, and each must roll back.
    const QList<Case> cases = {
        {"closing semicolon and comment", k1 + ";  -- note\r\n" + k2 + ";;\r\n", true},
        {"two statements on a line", k1 + "; " + k2 + "\r\n", false},
        {"a statement and junk", k1 + "; junk\r\n", false},
        {"commit", k1 + "\r\ncommit\r\n" + k2 + "\r\n" + bad + "\r\n", false},
        {"end", k1 + "\r\nend transaction\r\n" + k2 + "\r\n", false},
        {"rollback", k1 + "\r\nrollback\r\n" + k2 + "\r\n" + bad + "\r\n", false},
        {"begin", k1 + "\r\nbegin\r\n" + k2 + "\r\n", false},
        {"savepoint", k1 + "\r\nsavepoint s\r\n" + k2 + "\r\nrollback to s\r\n", false},
        {"release", "savepoint s\r\n" + k1 + "\r\nrelease s\r\n" + k2 + "\r\n", false},
        {"lines of comments", "-- note\r\n" + k1 + "\r\n  /* a note */ \r\n/* one */ -- two\r\n" + k2 + "\r\n", true},
        {"a statement between comments", "/* a */ " + k1 + " /* b */\r\n" + k2 + "\r\n", true},
        {"a comment left open", k1 + "\r\n/* open\r\n" + k2 + "\r\n", false},
        {"empty statements", k1 + "\r\n;\r\n/* c */;\r\n ; -- c ;\r\n;;\r\n" + k2 + "\r\n", true},
        {"a statement after an empty one", "; " + k1 + "\r\n/* c */; " + k2 + "\r\n", true},
        {"semicolons do not close a comment", k1 + "\r\n/* c *;/\r\n" + k2 + "\r\n", false},
        {"a semicolon between minus signs", k1 + "\r\n-;-\r\n" + k2 + "\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dm->con1.execute(QStringLiteral("delete from SysParams where ParamKey in ('K1','K2')"));
        QFile::remove(folder.file(QStringLiteral("log/error.log")));
        folder.writeFile(QStringLiteral("Data/UpdateSql"), c.lines);
        EXPECT_EQ(TUpdateObj().UpdateDataBase(), c.applied);
        // The two keys appear together or not at all: one row each when applied, none otherwise.
        const int rows = c.applied ? 1 : 0;
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from SysParams where ParamKey='K1' and ParamValue='a;b'")), rows);
        EXPECT_EQ(count(QStringLiteral("select count(*) from SysParams where ParamKey='K2'")), rows);
        // The file remains exactly when the run was refused.
        EXPECT_EQ(QFileInfo::exists(folder.file(QStringLiteral("Data/UpdateSql"))), !c.applied);
        EXPECT_EQ(log().contains(QStringLiteral("成功!")), c.applied);
        // No transaction a line began may outlive the step.
        EXPECT_FALSE(dm->con1.inTransaction());
        // The connection is free again and writes for good.
        ASSERT_TRUE(dm->con1.beginTransaction());
        // A begin and commit that both succeed show the connection is not left inside a savepoint
        // or a transaction.
        EXPECT_TRUE(dm->con1.commit()) << dm->con1.lastError().toStdString();
    }
}

// Inside a transaction of the caller's the statements are not stored until it commits: the
// file stays, so an outer rollback loses none of them.
TEST_F(UpdateObjTest, TheFileStaysUntilTheStatementsAreStoredForGood)
{
    // One statement, run while a caller's transaction is already open on the same connection.
    folder.writeFile(
        QStringLiteral("Data/UpdateSql"), "insert into SysParams(ParamKey,ParamValue) values('K1','1')\r\n");
    {
        // Leaving this block without a commit rolls the outer transaction back, taking the step's
        // insert with it.
        db::Transaction outer(dm->con1);
        ASSERT_TRUE(outer.begun().ok());
        EXPECT_TRUE(TUpdateObj().UpdateDataBase());
        // The step reports success but keeps the file, because nothing is committed yet.
        EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Data/UpdateSql"))));
    }
    // The rollback took the row away, and the file is still there to bring it back.
    EXPECT_EQ(count(QStringLiteral("select count(*) from SysParams where ParamKey='K1'")), 0);
    // Run again outside any transaction, the step stores the row for good and removes the file.
    EXPECT_TRUE(TUpdateObj().UpdateDataBase());
    EXPECT_EQ(count(QStringLiteral("select count(*) from SysParams where ParamKey='K1'")), 1);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Data/UpdateSql"))));
}

// Statements that ran must never run again, nor be lost: the file goes only once they are on
// the disk, and stays where the disk did not take them.
TEST_F(UpdateObjTest, TheFileGoesOnlyWithTheStatementsOnTheDisk)
{
    const QString file = folder.file(QStringLiteral("Data/UpdateSql"));
    // One pass with syncs that succeed and one with syncs that fail. In both passes the statements
    // commit and the step reports success.
    for (const bool diskFails : {false, true}) {
        SCOPED_TRACE(diskFails ? "the disk refuses the sync" : "the disk takes it");
        testing_support::DiskSyncs syncs;
        dm.reset();
        // Rebuilding the data module gives each pass a freshly opened connection.
        dm = std::make_unique<TfrmDM>();
        dm->con1.execute(QStringLiteral("delete from SysParams where ParamKey='K1'"));
        QFile::remove(folder.file(QStringLiteral("log/error.log")));
        folder.writeFile(
            QStringLiteral("Data/UpdateSql"), "insert into SysParams(ParamKey,ParamValue) values('K1','1')\r\n");
        // Gives the sync helper a probe of whether the statement file still exists.
        syncs.watch([&] { return QFileInfo::exists(file); });
        // Syncs fail only around the step and are restored right after, so the checks and the next
        // pass see a working disk.
        syncs.failSyncs(diskFails);
        EXPECT_TRUE(TUpdateObj().UpdateDataBase());
        syncs.failSyncs(false);

        EXPECT_EQ(count(QStringLiteral("select count(*) from SysParams where ParamKey='K1'")), 1);
        // The file goes only when the disk took the sync. If the sync was refused, the file stays
        // and the log says so.
        EXPECT_EQ(QFileInfo::exists(file), diskFails);
        EXPECT_EQ(syncs.logSyncedBeforeStep(), !diskFails);
        EXPECT_EQ(log().contains(QStringLiteral("not brought to the disk")), diskFails);
    }
}

// The updater's window, on a thread of its own so the hand-off can block until handled.
class UpdaterWindow {
public:
    // Starts the thread, moves the context to it, then creates the endpoint on that thread and
    // waits for it, so the window exists before the constructor returns.
    explicit UpdaterWindow(const QString &title)
    {
        m_thread.start();
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_context,
            [this, title] {
                m_window = new ipc::WindowEndpoint(title);
                // Records the payload and tag of each copy-data message and answers 0.
                m_window->setCopyDataHandler([this](quint64 tag, const QByteArray &data) {
                    received = data;
                    receivedTag = tag;
                    return qint64(0);
                });
            },
            Qt::BlockingQueuedConnection);
    }
    // Deletes the endpoint on its own thread and waits for that, then stops the thread before
    // deleting the context.
    ~UpdaterWindow()
    {
        QMetaObject::invokeMethod(
            m_context, [this] { delete m_window; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }
    QByteArray received;
    // Starts at 99 rather than 0, so a check for tag 0 shows that a message really arrived with
    // that tag.
    quint64 receivedTag = 99;

private:
    QThread m_thread;
    // Created without a parent so it can be moved to the worker thread. The destructor deletes it.
    QObject *m_context = new QObject;
    ipc::WindowEndpoint *m_window = nullptr;
};

TEST_F(UpdateObjTest, PackageIsHandedToTheUpdaterWindow)
{
    TUpdateObj::Options options;
    // The title includes the process id, so test processes running side by side do not find each
    // other's windows.
    options.updaterTitle = QStringLiteral("   升级程序 %1 handed").arg(QCoreApplication::applicationPid());
    // A short wait between looks keeps the searches quick.
    options.lookWaitMs = 10;
    // A non-ASCII path checks that the hand-off converts it to the ANSI code page.
    options.clientExePath = QStringLiteral("/opt/青梧/Corvello.exe");

    TUpdateObj(options).StartUpdater();
    // Without a package there is nothing to hand over and no box is shown.
    EXPECT_TRUE(boxes.texts().isEmpty()) << "no package, nothing to hand over";

    // The package name is written with a capital S and is still found.
    folder.writeFile(QStringLiteral("Tavinor.Sky"), "package");
    UpdaterWindow window(options.updaterTitle);
    TUpdateObj(options).StartUpdater();
    // The payload is the client path in ANSI with a terminating zero byte, sent with tag 0.
    EXPECT_EQ(window.received, base::toAnsi(options.clientExePath) + '\0');
    EXPECT_EQ(window.receivedTag, 0u);
    // After handing over, the client asks itself to end.
    EXPECT_TRUE(win::terminateRequested());
    EXPECT_TRUE(boxes.texts().isEmpty());
    // The package stays in place for the updater to install.
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Tavinor.Sky"))));
}

// The start right after a failed install may be the updater's own restart: the package it
// kept for another try is handed over at the start after, not at this one.
TEST_F(UpdateObjTest, PackageKeptForAnotherTryComesBackForTheNextStart)
{
    TUpdateObj::Options options;
    options.updaterTitle = QStringLiteral("   升级程序 %1 retry").arg(QCoreApplication::applicationPid());
    options.lookWaitMs = 10;
    // Only the copy kept for another try is present, not the package itself.
    folder.writeFile(QStringLiteral("Tavinor.sky.retry"), "package");
    UpdaterWindow window(options.updaterTitle);

    // This start only renames the kept copy back to the package name. It hands nothing over and
    // does not end.
    TUpdateObj(options).StartUpdater();
    EXPECT_TRUE(window.received.isEmpty());
    EXPECT_FALSE(win::terminateRequested());
    // Exactly one file remains: the package under its ordinary name, with the same bytes.
    EXPECT_EQ(names(), QStringList({QStringLiteral("Tavinor.sky")}));
    EXPECT_EQ(folder.readFile(QStringLiteral("Tavinor.sky")), "package");

    // The next start finds the package and hands it over as usual.
    TUpdateObj(options).StartUpdater();
    EXPECT_FALSE(window.received.isEmpty());
    EXPECT_TRUE(win::terminateRequested());
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// The statements belong to the files of an install: they wait while one runs, or while it
// cannot yet be told whether one is over. Started while an install runs, the client hands
// over to the updater's window (which starts the client when it is over) and ends.
TEST_F(UpdateObjTest, StatementsWaitForAnInstallThatIsNotOver)
{
    struct Case {
        const char *what;
        bool installing; // another program holds the install lock
        bool window; // the updater's window is there
        bool undecided; // a record whose version cannot be read
        bool applied;
        bool unreadable = false; // a record that is no file: set aside, what it held unknown
    };
    // Only the first case runs the statements. A running install holds them back whether or not a
    // window takes the hand-off, and so do an undecided record and an unreadable one.
    const QList<Case> cases = {
        {"no install", false, false, false, true},
        {"an install runs, the updater's window is there", true, true, false, false},
        {"an install runs, no window comes", true, false, false, false},
        {"an install not yet decided", false, false, true, false},
        {"a record that cannot be read", false, false, false, false, true},
    };
    TUpdateObj::Options options;
    options.updaterTitle = QStringLiteral("   升级程序 %1 installing").arg(QCoreApplication::applicationPid());
    // Two further looks, 10 ms apart, keep the case without a window short.
    options.lookAgain = 2;
    options.lookWaitMs = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        win::resetTerminateRequest();
        // Marker exists only if the statement file ran, so its presence is the check for applied.
        dm->con1.execute(QStringLiteral("drop table if exists Marker"));
        folder.writeFile(QStringLiteral("Data/UpdateSql"), "create table Marker(x int)\r\n");
        std::optional<install::InstallLock> lock;
        if (c.installing)
            lock.emplace(folder.path());
        std::optional<UpdaterWindow> window;
        if (c.window)
            window.emplace(options.updaterTitle);
        if (c.undecided) {
            // The record names a version, but with the table holding the version renamed away, the
            // version cannot be read to decide whether the install is over.
            folder.writeFile(install::InstallRecord::fileName(),
                "corvello install 1\npackage\tTavinor.sky\ntemp\tTemp\nversion\t2.0\nend\n");
            ASSERT_GE(dm->con1.execute(QStringLiteral("alter table SysParams rename to SysParamsAside")), 0);
        }
        if (c.unreadable) {
            QFile::remove(folder.file(install::InstallRecord::fileName()));
            // A directory under the record's name cannot be read as a record; the step sets it
            // aside under index 0.
            ASSERT_TRUE(QDir(folder.path()).mkdir(install::InstallRecord::fileName()));
        }

        // execute runs the whole start-up sequence, not a single step.
        TUpdateObj(options).execute();
        EXPECT_EQ(count(QStringLiteral("select count(*) from sqlite_master where name='Marker'")), c.applied ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(folder.file(QStringLiteral("Data/UpdateSql"))), !c.applied);
        // The client asks to end only when a window took the hand-off.
        EXPECT_EQ(win::terminateRequested(), c.window);
        if (window) {
            // Without a client path in the options, the running program's own path is handed over.
            EXPECT_EQ(window->received, base::toAnsi(QCoreApplication::applicationFilePath()) + '\0');
        }
        EXPECT_TRUE(boxes.texts().isEmpty());
        if (c.undecided) {
            // An undecided record is left for a later start to decide.
            EXPECT_TRUE(QFileInfo::exists(folder.file(install::InstallRecord::fileName())));
            ASSERT_GE(dm->con1.execute(QStringLiteral("alter table SysParamsAside rename to SysParams")), 0);
        }
        if (c.unreadable) {
            // The unreadable entry was moved aside, not deleted, since what it held is unknown.
            EXPECT_TRUE(QFileInfo(folder.file(install::InstallRecord::setAsideName(0))).isDir());
            QDir(folder.file(install::InstallRecord::setAsideName(0))).removeRecursively();
        }
    }
}

TEST_F(UpdateObjTest, WithoutTheUpdaterWindowTheClientRunsOn)
{
    TUpdateObj::Options options;
    options.updaterTitle = QStringLiteral("   升级程序 %1 missing").arg(QCoreApplication::applicationPid());
    options.lookWaitMs = 10;
    folder.writeFile(QStringLiteral("Tavinor.sky"), "package");
    // With a package but no window, the client shows one question box and keeps running. The
    // package is left for a later start.
    TUpdateObj(options).StartUpdater();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().text, QStringLiteral("请检查升级程序是否存在！"));
    EXPECT_EQ(boxes.shown().first().caption, QStringLiteral("提示"));
    EXPECT_EQ(boxes.shown().first().icon, win::MbIcon::Question);
    EXPECT_FALSE(win::terminateRequested());
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Tavinor.sky"))));
}

} // namespace

// Asked to stop while it looks for the updater's window, the client looks no longer: the
// updater that asked gives it a few seconds before it kills it.
TEST_F(UpdateObjTest, AStopEndsTheLooksForTheUpdaterWindow)
{
    TUpdateObj::Options options;
    options.updaterTitle = QStringLiteral("   升级程序 %1 stopped").arg(QCoreApplication::applicationPid());
    options.lookAgain = 3;
    // Looks are 30 seconds apart, so finishing in less time proves that the pending stop cut the
    // waiting short.
    options.lookWaitMs = 30000;
    folder.writeFile(QStringLiteral("Tavinor.sky"), "package");
    win::installStopSignals();
    // The stop handler ends event loops. Raising SIGTERM before the call leaves a stop pending
    // that the looks must notice.
    win::watchStopSignals([] { win::endEventLoops(); });
    ::raise(SIGTERM);
    QElapsedTimer took;
    took.start();
    TUpdateObj(options).StartUpdater();
    EXPECT_LT(took.elapsed(), options.lookWaitMs);
    EXPECT_TRUE(win::stopRequested());
    // No box is shown to a client that is being stopped.
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Tavinor.sky"))));
}
