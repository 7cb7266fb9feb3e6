// The database shared with other programs while the client runs: the command-line tool and
// the updater open, read, write and close it, or hold its write lock for a while.
#include "tests/support/CycleFixture.h"

#include "client/sync/AutoDownloadThread.h"
#include "platform/win/Application.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessLocks.h"
#include "tests/support/ToolLock.h"
#include "tests/support/ZipBuilder.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace cycles_test;
using testing_support::sqlcipherTool;

namespace {

// The command-line tool, run once on the database: its output.
QByteArray runTool(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(sqlcipherTool(), {file});
    // Like any other program on the file, the tool waits for the client's writes.
    p.write((QStringLiteral(".timeout 15000\nPRAGMA key='%1';\n").arg(databasePassword()) + sql + '\n').toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed();
}

// Another program's write transaction, committed by itself after holdMs.
class LockHolder : public testing_support::ToolLock {
public:
    LockHolder(const QString &file, int holdMs)
        : ToolLock(file, databasePassword(), QStringLiteral("BEGIN IMMEDIATE;"), holdMs)
    {
    }
};

class SharedDatabaseTest : public CycleFixture {
protected:
    void SetUp() override
    {
        if (sqlcipherTool().isEmpty())
            GTEST_SKIP() << "no sqlcipher command-line tool";
    }
    ~SharedDatabaseTest() override { db::Connection::setBusyTimeoutMs(0); }

    // What the sample platform's first cycle stores.
    void expectFirstCycleStored()
    {
        EXPECT_EQ(rows(QStringLiteral("CswFiles")), 3);
        EXPECT_EQ(rows(QStringLiteral("Papers")), 2);
        EXPECT_EQ(rows(QStringLiteral("Homework")), 1);
        EXPECT_EQ(rows(QStringLiteral("ClassNotice")), 1);
    }
};

// The updater, as it runs on its own: it installs the package beside it and stamps its version
// into the database.
void runUpdater(const QString &programDir, const QString &version)
{
    const QString exe = programDir + QStringLiteral("/Update.exe");
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVELLO_UPDATER_EXE), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update><version>" + version.toUtf8()
        + "</version><files><file name=\"readme.txt\" path=\"\"/></files></update>\n";
    ASSERT_TRUE(testing_support::writeZip(programDir + QStringLiteral("/Tavinor.sky"),
        {{.name = "readme.txt", .data = version.toUtf8()}, {.name = "Update.xml", .data = manifest}}));
    QTemporaryDir runtime;
    QProcess updater;
    updater.setProcessEnvironment(testing_support::childProgramEnvironment(runtime.path()));
    updater.setWorkingDirectory(programDir);
    updater.start(exe, {});
    ASSERT_TRUE(updater.waitForFinished(120000));
    EXPECT_EQ(updater.exitCode(), 0) << updater.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(programDir + QStringLiteral("/Tavinor.sky"))) << "the package was not installed";
}

TEST_F(SharedDatabaseTest, OtherProgramsOpenReadWriteAndCloseItWhileTheClientRuns)
{
    const QString file = dir.databaseFile();
    signIn();
    const QPointer<TAutoDownloadThread> cycle = startDownloadCycle(downloadTimer);

    EXPECT_FALSE(runTool(file,
        QStringLiteral("select count(*) from SysParams;\n"
                       "insert into SysParams(ParamKey,ParamValue) values('FromTool','1');"))
                     .isEmpty());
    runUpdater(dir.path(), QStringLiteral("9.8.7.6"));
    ASSERT_TRUE(awaitEnd(cycle));

    // The client's lock kept the others from taking themselves for the last user.
    EXPECT_TRUE(QFile::exists(file + QStringLiteral("-wal")));
    EXPECT_TRUE(QFile::exists(file + QStringLiteral("-shm")));
    EXPECT_GT(testing_support::posixLocksHeldOn(file), 0);

    EXPECT_EQ(scalar(QStringLiteral("select ParamValue from SysParams where ParamKey='FromTool'")).toString(),
        QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("select ParamValue from SysParams where ParamKey='Version'")).toString(),
        QStringLiteral("9.8.7.6"));
    exec(QStringLiteral("insert into SysParams(ParamKey,ParamValue) values('FromClient','2')"));
    EXPECT_EQ(runTool(file, QStringLiteral("select ParamValue from SysParams where ParamKey='FromClient';")), "2");
    EXPECT_EQ(runTool(file, QStringLiteral("PRAGMA integrity_check;")), "ok");

    runUploadCycle();
    runDownloadCycle();
    expectFirstCycleStored();
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log(QStringLiteral("error.log")).contains(QStringLiteral("disk I/O")));
}

// A lock shorter than the wait is invisible to the student: the sign-in and the cycle wait.
TEST_F(SharedDatabaseTest, ShortLockIsWaitedFor)
{
    {
        LockHolder lock(dir.databaseFile(), 2000);
        ASSERT_TRUE(lock.held());
        signIn();
    }
    {
        LockHolder lock(dir.databaseFile(), 2000);
        ASSERT_TRUE(lock.held());
        runDownloadCycle();
    }
    expectFirstCycleStored();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log(QStringLiteral("error.log")).contains(QStringLiteral("locked")));
    EXPECT_FALSE(log(QStringLiteral("Exception.log")).contains(QStringLiteral("locked")));
}

// A longer one is logged as busy, never shown as a damaged file; nothing closes, and the next
// cycle does the work.
TEST_F(SharedDatabaseTest, LongLockIsLoggedAndTheNextCycleCompletes)
{
    signIn();
    db::Connection::setBusyTimeoutMs(300);
    {
        LockHolder lock(dir.databaseFile(), 2500);
        ASSERT_TRUE(lock.held());
        runDownloadCycle();
        runUploadCycle();
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(win::terminateRequested());
    EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral("database is locked")));

    db::Connection::setBusyTimeoutMs(0);
    runDownloadCycle();
    expectFirstCycleStored();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
}

} // namespace

namespace {

// A long run, not part of the suite (scripts/stress-db runs it in a Release build): the
// cycles store new courseware again and again while another process reads and writes the
// database every second. At the end the file is whole and every row and file is complete.
TEST_F(SharedDatabaseTest, DISABLED_CyclesWithAnotherWriterForMinutes)
{
    const double minutes = qEnvironmentVariable("CORVELLO_STRESS_MINUTES", QStringLiteral("20")).toDouble();
    const QString file = dir.databaseFile();
    QTemporaryDir work;
    const QString written = work.filePath(QStringLiteral("written"));
    QProcess writer;
    writer.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral(R"(i=0; while :; do i=$((i+1));
printf ".timeout 15000\nPRAGMA key='%s';\nselect count(*) from CswFiles;\ninsert into SysParams(ParamKey,ParamValue) values('stress-%s','%s');\n" "$0" "$i" "$i" |
  "$1" -bail "$2" >/dev/null 2>>"$3.err" && echo "$i" >>"$3"; sleep 1; done)"),
            databasePassword(), sqlcipherTool(), file, written});
    ASSERT_TRUE(writer.waitForStarted());

    signIn();
    QHash<QString, QByteArray> published;
    QElapsedTimer clock;
    clock.start();
    int cycles = 0;
    while (clock.elapsed() < qint64(minutes * 60000)) {
        // Each publication wraps the list before it: a bounded number keeps the list cheap.
        if (++cycles % 5 == 1 && published.size() < 400) {
            const QString fileId = QStringLiteral("ST-%1").arg(cycles);
            const QByteArray package = merPackage(fileId, QStringLiteral("S%1").arg(cycles), fileId,
                "<paper>" + QByteArray(1000 + cycles % 7 * 5000, 'x') + "</paper>");
            published.insert(fileId, package);
            publishCourseware(fileId, QStringLiteral("stress/%1.mer").arg(fileId),
                QStringLiteral("stress@%1.mer").arg(fileId), fileId, package);
        }
        runDownloadCycle();
        runUploadCycle();
    }
    writer.kill();
    writer.waitForFinished();

    const QList<QByteArray> writes = [&] {
        QFile f(written);
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
    }();
    EXPECT_EQ(runTool(file, QStringLiteral("PRAGMA integrity_check;")), "ok");
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    int stored = 0;
    for (auto it = published.cbegin(); it != published.cend(); ++it) {
        const QString local = scalar(QStringLiteral("select LocalFileName from CswFiles where FileId=:f"),
            {{QStringLiteral("f"),
                it.key()}}).toString();
        if (local.isEmpty())
            continue;
        ++stored;
        EXPECT_EQ(dir.readFile(local), it.value()) << local.toStdString();
    }
    int toolRows = 0;
    for (const QByteArray &w : writes) {
        if (!w.isEmpty())
            toolRows += count(QStringLiteral("select count(*) from SysParams where ParamKey=:k"),
                {{QStringLiteral("k"), QStringLiteral("stress-") + QString::fromLatin1(w)}});
    }
    EXPECT_EQ(toolRows, writes.size() - 1);
    EXPECT_EQ(stored, published.size());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    std::printf("stress: %.1f minutes, %d cycles, %d courseware packages stored and whole, %d of the other "
                "process's writes present, integrity ok\n",
        clock.elapsed() / 60000.0, cycles, stored, toolRows);
}

} // namespace
