// The built client started on an X server of the test's own while another program holds the
// database or the log folder's lock: the start waits for the file at most once, its window
// keeps painting meanwhile, and what is clicked on it during the wait does not act afterwards;
// its records go out though the log folder's lock is never let go.
#include "client/data/DM.h"
#include "client/shell/MainForm.h"
#include "tests/support/BuiltClient.h"
#include "tests/support/ProcessLocks.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/ToolLock.h"
#include "tests/support/XDisplay.h"
#include "tools/testplatform/PlatformRoutes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

using namespace shell_testing;
using testing_support::ToolLock;

namespace {

constexpr int kStartTimeoutMs = 60000;

class BusyStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (testing_support::sqlcipherTool().isEmpty())
            GTEST_SKIP() << "no sqlcipher command-line tool";
        if (!testing_support::XDisplay::available())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(display.name().isEmpty()) << display.error().toStdString();
        ASSERT_TRUE(folder.isValid());
        // The Flash control counts as registered, so the window comes before the data.
        QString error;
        ASSERT_TRUE(testing_support::prepareClientFolder(folder.path(), QString(), &error)) << error.toStdString();
        registry = folder.path() + QStringLiteral("/registry.ini");
        testplatform::installPlatformRoutes(platform);
        // Pointed at the platform by the tool rather than by an open of this process's, which
        // would switch the delivered file out of its old journal mode before the client starts.
        tool(QStringLiteral(
            "UPDATE SysParams SET ParamValue = '%1' || substr(ParamValue, 7 + instr(substr(ParamValue, 8), '/')) "
            "WHERE ParamValue LIKE 'http://%' AND instr(substr(ParamValue, 8), '/') > 0;")
                 .arg(platform.baseUrl()));
    }
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(10000);
        }
    }

    QString databaseFile() const { return folder.path() + QStringLiteral("/Data/Tavinor.sdb"); }

    // The command-line tool run once on the database, waiting for locks as another program
    // would; its output. It never switches the file's journal mode.
    QByteArray tool(const QString &sql)
    {
        QProcess p;
        p.start(testing_support::sqlcipherTool(), {databaseFile()});
        p.write((QStringLiteral(".timeout 15000\nPRAGMA key='%1';\n").arg(databasePassword()) + sql + '\n').toUtf8());
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return p.readAllStandardOutput().trimmed();
    }

    // 0: the client's own wait.
    void startClient(int busyTimeoutMs = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        display.addTo(env, runtime.path());
        env.insert(QStringLiteral("CORVELLO_REGISTRY"), registry);
        env.insert(QStringLiteral("CORVELLO_REPORT_SHOWN"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVELLO_PLATFORM"), platform.baseUrl());
        env.insert(
            QStringLiteral("CORVELLO_FTP"), QStringLiteral("127.0.0.1:%1").arg(testing_support::unusedLocalPort()));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.remove(QStringLiteral("CORVELLO_BUSY_TIMEOUT_MS"));
        if (busyTimeoutMs > 0)
            env.insert(QStringLiteral("CORVELLO_BUSY_TIMEOUT_MS"), QString::number(busyTimeoutMs));
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(folder.path());
        clock.start();
        client.start(folder.path() + QStringLiteral("/Corvello.exe"), {});
        ASSERT_TRUE(client.waitForStarted(10000));
    }

    // Waits for a line of the client's report; the ms since its start when it came, else -1.
    qint64 waitForLine(const QByteArray &text, int timeoutMs = kStartTimeoutMs)
    {
        QElapsedTimer limit;
        limit.start();
        while (!out.contains(text)) {
            if (limit.elapsed() > timeoutMs || client.state() == QProcess::NotRunning)
                return -1;
            if (client.waitForReadyRead(50))
                out += client.readAllStandardOutput();
        }
        return clock.elapsed();
    }
    // The X window of the first window of a class, from its report line.
    quint32 window(const QByteArray &className) const
    {
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "shown" && parts[1] == className)
                return static_cast<quint32>(parts[2].toULongLong());
        }
        return 0;
    }
    std::string report() { return (out + client.readAllStandardError()).toStdString(); }

    // A point of the screen where the client painted something (not black); null when none.
    QPoint paintedPoint(const QList<QPoint> &candidates)
    {
        for (const QPoint p : candidates) {
            const QColor c = display.pixel(p);
            if (c.isValid() && c != QColor(Qt::black))
                return p;
        }
        return {};
    }
    // Covers the area around probe and uncovers it, runs meanwhile, and waits at most
    // timeoutMs until the client has painted it again as it was.
    ::testing::AssertionResult paintsAgain(QPoint probe, int timeoutMs, const std::function<void()> &meanwhile = {})
    {
        const QColor painted = display.pixel(probe);
        if (!display.coverAndUncover(QRect(probe - QPoint(20, 20), QSize(40, 40))))
            return ::testing::AssertionFailure() << "the area was not covered";
        if (meanwhile)
            meanwhile();
        QElapsedTimer limit;
        limit.start();
        while (display.pixel(probe) != painted && limit.elapsed() < timeoutMs)
            QThread::msleep(20);
        if (display.pixel(probe) != painted)
            return ::testing::AssertionFailure() << "the window did not paint again";
        return ::testing::AssertionSuccess();
    }

    testing_support::XDisplay display;
    QTemporaryDir folder;
    QTemporaryDir runtime;
    QString registry;
    testing_support::TestPlatform platform;
    QProcess client;
    QElapsedTimer clock;
    QByteArray out;
};

// Where the close picture of the main window lies on a 1440x900 screen.
QRect closePictureOnScreen()
{
    testing_support::TempProgramDir dir;
    linkPictures(dir.path());
    TfrmMain form(TfrmMain::ComponentsOnly {});
    form.setScreenSize(QSize(1440, 900));
    form.startWithoutData();
    form.show();
    processPending();
    return QRect(form.imgClose->mapTo(&form, QPoint(0, 0)), form.imgClose->size());
}

// Another program reading a file of the old journal mode keeps it from switching to the log.
// The start does not wait for that: the sign-in dialog comes as quickly as ever, and once
// the reader is done the student signs in on the file in its old mode.
TEST_F(BusyStartTest, ReaderOfAnOldModeFileDoesNotHoldTheStartBack)
{
    ASSERT_EQ(tool(QStringLiteral("PRAGMA journal_mode=DELETE;")), "delete");
    ToolLock reader(databaseFile(), databasePassword(), QStringLiteral("BEGIN; SELECT count(*) FROM SysParams;"));
    ASSERT_TRUE(reader.held());

    startClient();
    // Each of the start's opens once waited the whole timeout for the switch.
    ASSERT_GE(waitForLine("shown TFrmLogin ", db::Connection::kBusyTimeoutMs), 0) << report();
    reader.release();

    // The user name field has the focus; Return moves on to the password, Return signs in.
    ASSERT_TRUE(display.type(window("TFrmLogin"), "student1\r123456\r"));
    QElapsedTimer limit;
    limit.start();
    while (tool(QStringLiteral("select count(*) from UserInfo where UserId='student1';")) != "1") {
        ASSERT_LT(limit.elapsed(), kStartTimeoutMs) << "the student was never signed in\n" << report();
        QThread::msleep(100);
    }
    EXPECT_EQ(client.state(), QProcess::Running);
    EXPECT_FALSE(errorLog(folder.path()).contains(QStringLiteral("locked"))) << errorLog(folder.path()).toStdString();
    EXPECT_EQ(tool(QStringLiteral("PRAGMA integrity_check;")), "ok");
}

// A write lock outlasting the wait at start holds back the start-up's statements (here those of
// Data\UpdateSql): the client waits once, logs it, and goes on. Meanwhile its window paints
// what is uncovered, and a click on its close picture made then is dropped, not acted on once
// the wait is over.
TEST_F(BusyStartTest, WriteLockAtStartIsWaitedForOnceWhileTheWindowPaintsAndTakesNoInput)
{
    const QRect closePicture = closePictureOnScreen();
    ASSERT_FALSE(closePicture.isEmpty());
    QFile statements(folder.path() + QStringLiteral("/Data/UpdateSql"));
    ASSERT_TRUE(statements.open(QIODevice::WriteOnly));
    statements.write("insert into SysParams(ParamKey,ParamValue) values('FromUpdateSql','1')\r\n");
    statements.close();
    ToolLock writer(databaseFile(), databasePassword(), QStringLiteral("BEGIN IMMEDIATE;"));
    ASSERT_TRUE(writer.held());

    constexpr int kTimeoutMs = 5000;
    startClient(kTimeoutMs);
    ASSERT_GE(waitForLine("shown TfrmMain "), 0) << report();
    const quint32 mainWindow = window("TfrmMain");
    const auto waitEnded = [&] { return errorLog(folder.path()).contains(QStringLiteral("locked")); };

    // A point of the window that is not black, covered and uncovered: painted again while the
    // client still waits.
    const QPoint probe = paintedPoint({QPoint(720, 450), QPoint(300, 300), QPoint(1100, 600), closePicture.center()});
    ASSERT_FALSE(probe.isNull()) << "the window painted nothing";
    EXPECT_TRUE(paintsAgain(probe, kTimeoutMs, [&] { EXPECT_TRUE(display.click(mainWindow, closePicture.center())); }));
    EXPECT_FALSE(waitEnded()) << "the window painted only after the wait";

    // The wait ends at the timeout; the lock goes a moment later.
    QElapsedTimer limit;
    limit.start();
    while (!waitEnded() && limit.elapsed() < kStartTimeoutMs)
        QThread::msleep(50);
    writer.release();
    const QString log = errorLog(folder.path());
    EXPECT_EQ(log.count(QStringLiteral("database is locked")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("UpdateDataBase"))) << log.toStdString();

    // The start goes on to the sign-in, and the click made during the wait ended nothing.
    ASSERT_GE(waitForLine("shown TFrmLogin "), 0) << "the program ended\n" << report();
    EXPECT_EQ(client.state(), QProcess::Running) << report();
    EXPECT_TRUE(QFile::exists(statements.fileName())); // tried again at the next start
}

// Another program holds the log folder's lock and never lets go (it is stopped) while the
// client starts and logs on its window's thread (here the outcome of Data\UpdateSql): the
// records wait for the lock only briefly and still go out, and the window keeps painting.
TEST_F(BusyStartTest, LogFolderLockNeverLetGoHoldsNeitherTheRecordsNorTheWindow)
{
    QFile statements(folder.path() + QStringLiteral("/Data/UpdateSql"));
    ASSERT_TRUE(statements.open(QIODevice::WriteOnly));
    statements.write("insert into SysParams(ParamKey,ParamValue) values('FromUpdateSql','1')\r\n");
    statements.close();
    testing_support::StoppedLockHolder holder(folder.path() + QStringLiteral("/log"));
    ASSERT_TRUE(holder.held());

    startClient();
    ASSERT_GE(waitForLine("shown TFrmLogin "), 0) << "the start did not go on\n" << report();
    const QString log = errorLog(folder.path());
    EXPECT_TRUE(log.contains(QStringLiteral("UpdateDataBase")) && log.contains(QStringLiteral("成功!")))
        << log.toStdString();
    const QPoint probe = paintedPoint({QPoint(720, 450), QPoint(300, 300), QPoint(1100, 600)});
    ASSERT_FALSE(probe.isNull()) << "the window painted nothing";
    EXPECT_TRUE(paintsAgain(probe, kStartTimeoutMs));
    EXPECT_EQ(client.state(), QProcess::Running) << report();
    EXPECT_TRUE(holder.held());
}

} // namespace
