// The system asking the built client to stop (SIGTERM from a session end, a shutdown or
// `kill`; SIGHUP; SIGINT) ends it in order whatever it is doing: a committed paper attempt is
// saved as its window's close saves it, an unfinished one is dropped, nothing is asked, the
// database is closed with its log folded in (no "-wal" left) and the exit status is 0.
//
// The client runs from a program folder of its own on an X server of the test's own, against
// the local platform, and is driven by keys and clicks as the student drives it. Where to
// click comes from the same windows built in this process, with the same fonts, on a screen of
// the same size, over the same papers stored in the fixture's own folder.
#include "tests/support/BuiltClient.h"
#include "tests/support/CycleFixture.h"
#include "tests/support/PaperWindowInput.h"
#include "tests/support/ToolLock.h"
#include "tests/support/XDisplay.h"

#include "client/browse/MyKejian.h"
#include "client/browse/PaperOpenerSeam.h"
#include "client/data/DataInterface.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/shell/Entry.h"
#include "client/shell/MainForm.h"
#include "client/shell/MaterialFlow.h"
#include "client/shell/ShowFrameBase.h"
#include "client/shell/SingleInstance.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/DataList.h"
#include "client/widgets/RichInsert.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/winui/Fonts.h"
#include "tools/testplatform/SignInRoutes.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace cycles_test;
using namespace paper_input;
using testing_support::ClientEnvironment;
using testing_support::ClientProcess;
using testing_support::ToolLock;

namespace {

// Bounds a hang; none of the steps waited for takes more than seconds.
constexpr int kWaitMs = 60000;
// The end itself, under the sanitizers on a busy machine; the updater's tests hold it to the
// updater's own grace time.
constexpr int kEndMs = 10000;
// The end while another program holds the file: the updater kills a client that has not ended
// after 3 s.
constexpr int kEndUnderLockMs = 3000;

const QString kPaperTitle = QStringLiteral("示例试卷二");
const QString kPaperFileId = QStringLiteral("9002");

bool waitFor(const std::function<bool()> &pred)
{
    const QDeadlineTimer deadline(kWaitMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Where the student clicks, as this process lays the same windows out.
struct Places {
    QPoint paperTile; // the main window's "我的试卷"
    QPoint paperRow; // the paper's row in that list
    QPoint choice; // the paper window's second option of the choice question
    QList<QPoint> blanks; // its fill-in blanks
    QPoint written; // its written-answer box
    QPoint commit; // the commit label
    QPoint beside; // the toolbar beside the commit label
};

class SystemStopTest : public CycleFixture {
protected:
    ~SystemStopTest() override
    {
        paperOpener() = nullptr;
        resetMainFormSeams();
        finalizeDataInterface();
    }
    void SetUp() override
    {
        if (!testing_support::XDisplay::available())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(display.name().isEmpty()) << display.error().toStdString();
    }

    // A program folder for the next client, as delivered.
    ::testing::AssertionResult freshFolder()
    {
        folder = std::make_unique<QTemporaryDir>();
        QString error;
        if (!folder->isValid() || !testing_support::prepareClientFolder(folder->path(), platform.baseUrl(), &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }

    ClientEnvironment environment(bool boxesOnStandardError = true) const
    {
        ClientEnvironment env;
        env.folder = folder->path();
        env.runtimeDir = runtime.path();
        env.platformUrl = platform.baseUrl();
        env.display = &display;
        env.boxesOnStandardError = boxesOnStandardError;
        return env;
    }

    // The sample papers as the first cycle stores them in the fixture's folder, and where the
    // clicks go.
    Places paperPlaces()
    {
        Places at;
        // The program's pictures and fonts, as its folder and its entry have them.
        shell_testing::linkPictures(dir.path());
        winui::installFontSubstitutes();
        signIn();
        runDownloadCycle();
        initDataInterface();
        installMaterialFlow();
        {
            TfrmMain mainForm;
            mainForm.show();
            shell_testing::processPending();
            if (TShowFrameBase *tile = mainForm.tile(2))
                at.paperTile = tile->mapTo(&mainForm, tile->rect().center());
        }
        SingleInstance::release();
        TfrmMyKejian list(STPaper);
        list.show();
        shell_testing::processPending();
        int row = -1;
        for (int r = 0; r < list.qryData.recordCount() && row < 0; ++r) {
            list.qryData.moveTo(r);
            if (list.qryData.field(QStringLiteral("EP_Title")).asString() == kPaperTitle)
                row = r;
        }
        EXPECT_GE(row, 0);
        QTableView *grid = list.FFraData->DBGrid1;
        int column = 0;
        while (grid->isColumnHidden(column))
            ++column;
        at.paperRow = grid->viewport()->mapTo(&list, grid->visualRect(grid->model()->index(row, column)).center());
        list.OnDblClickPaperData(grid);
        const QPointer<TFrmPreviewBase> w = qobject_cast<TFrmPreviewBase *>(list.curTestForm.data());
        EXPECT_TRUE(w);
        if (!w)
            return at;
        shell_testing::processPending();
        const auto place = [&](QWidget *control) { return control->mapTo(w, control->rect().center()); };
        const rv::RichView &page = *w->page();
        const QList<rc::ImageButton *> choices = pageControls<rc::ImageButton>(page, ChoiseName);
        if (choices.size() > 1)
            at.choice = place(choices[1]);
        for (rc::FillBlankEdit *blank : pageControls<rc::FillBlankEdit>(page, FillBlankName))
            at.blanks << place(blank);
        for (rv::RichView *box : pageControls<rv::RichView>(page, QStringLiteral("UserAnswer")))
            at.written = place(box);
        at.commit = place(w->commitLabel());
        at.beside = w->commitLabel()->mapTo(w, QPoint(-20, w->commitLabel()->height() / 2));
        delete w.data();
        return at;
    }

    // Types the sign-in into the dialog; true once the first download cycle has stored what
    // the platform has, so the lists show it.
    bool signInThrough(ClientProcess &c)
    {
        const quint32 dialog = c.window(QByteArrayLiteral("TFrmLogin"));
        return dialog && display.type(dialog, "student1\r123456\r")
            && waitFor([&] { return scalar(QStringLiteral("select count(*) from DownloadLog")).toInt() > 0; });
    }

    // One value from the client's database, read with a connection of its own that is closed
    // again at once.
    QVariant scalar(const QString &sql, const db::Params &params = {}) const
    {
        db::Connection conn;
        db::Recordset rs;
        if (!conn.open(database(), db::databasePassword()) || !rs.open(conn, sql, params) || rs.isEmpty())
            return {};
        return rs.field(0).value();
    }
    QStringList resultIds() const
    {
        db::Connection conn;
        db::Recordset rs;
        QStringList ids;
        if (conn.open(database(), db::databasePassword())
            && rs.open(conn, QStringLiteral("select PKID from TestResult where FileId=:f"),
                {{QStringLiteral("f"), kPaperFileId}}))
            for (rs.first(); !rs.eof(); rs.next())
                ids << rs.field(0).asString();
        return ids;
    }

    QString database() const { return folder->filePath(QStringLiteral("Data/Tavinor.sdb")); }
    // The command-line tool run once on the client's database, waiting for locks as another
    // program does; its output.
    QByteArray tool(const QString &sql) const
    {
        QProcess p;
        p.start(testing_support::sqlcipherTool(), {database()});
        p.write(
            (QStringLiteral(".timeout 15000\nPRAGMA key='%1';\n").arg(db::databasePassword()) + sql + '\n').toUtf8());
        p.closeWriteChannel();
        p.waitForFinished(kWaitMs);
        return p.readAllStandardOutput().trimmed();
    }
    // Whether the client has the database file open (an open of it under way, or done).
    bool hasDatabaseOpen(const ClientProcess &c) const
    {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(c.pid());
        const QString file = QFileInfo(database()).canonicalFilePath();
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == file)
                return true;
        }
        return false;
    }
    // The database's log and shared memory go with the last connection's orderly close.
    bool databaseLogLeft() const
    {
        return QFileInfo::exists(database() + QStringLiteral("-wal"))
            || QFileInfo::exists(database() + QStringLiteral("-shm"));
    }

    testing_support::XDisplay display;
    std::unique_ptr<QTemporaryDir> folder; // the client's program folder
    QTemporaryDir runtime; // its single-instance lock and sockets
};

// A paper window open over the paper list: its committed attempt is saved by the end as the
// window's close saves it, its unfinished one dropped, nothing asked either way; a second
// signal during the end does not cut it short, nor does another program's write lock, which
// the save waits out as ever.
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
        ASSERT_TRUE(signInThrough(client)) << client.errors().constData();
        ASSERT_TRUE(display.click(client.window(QByteArrayLiteral("TfrmMain")), at.paperTile));
        const quint32 list = client.window(QByteArrayLiteral("TfrmMyKejian"));
        ASSERT_TRUE(list) << client.errors().constData();
        ASSERT_TRUE(display.click(list, at.paperRow) && display.click(list, at.paperRow));
        const quint32 paper = client.window(QByteArrayLiteral("TFrmPreviewCompreTest"));
        ASSERT_TRUE(paper) << client.errors().constData();
        // The page is up once its commit label is painted.
        ASSERT_TRUE(waitFor([&] { return display.pixel(at.commit) != display.pixel(at.beside); }));
        ASSERT_TRUE(display.click(paper, at.choice));
        for (const QPoint &blank : at.blanks)
            ASSERT_TRUE(display.click(paper, blank) && display.type(paper, "ye"));
        ASSERT_TRUE(display.click(paper, at.written) && display.type(paper, "abc"));
        if (c.commit) {
            ASSERT_TRUE(display.click(paper, at.commit));
            // Committed: the label is gone and the toolbar shows through.
            ASSERT_TRUE(waitFor([&] { return display.pixel(at.commit) == display.pixel(at.beside); }))
                << client.errors().constData();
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
        if (!c.commit) {
            EXPECT_EQ(added, QStringList());
            continue;
        }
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
