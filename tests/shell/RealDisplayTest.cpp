// The built client on a real X server (Xvfb, started by the test): what the window manager
// and the student see of the windows, which Qt's offscreen platform does not show: the
// captions as the windows set them, and a box over the dialog it belongs to.
#include "client/shell/ApplicationTitle.h"
#include "tests/support/BuiltClient.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/XDisplay.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kTimeoutMs = 60000;

class RealDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing_support::XDisplay::available())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(display.name().isEmpty()) << display.error().toStdString();
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(testing_support::prepareClientFolder(folder.path(), QString(), &error)) << error.toStdString();
        registry = folder.path() + QStringLiteral("/registry.ini");
    }
    void TearDown() override
    {
        for (QProcess *p : {&child, &windowManager}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    // A window manager on the test's display (openbox, when installed): it frames and places
    // the windows and reports their places to the client itself.
    bool startWindowManager()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        display.addTo(env, runtime.path());
        return testing_support::startWindowManager(windowManager, env, runtime.path());
    }

    void startClient()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        display.addTo(env, runtime.path());
        env.remove(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR")); // real boxes
        env.insert(QStringLiteral("CORVELLO_REPORT_SHOWN"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVELLO_REGISTRY"), registry);
        env.insert(QStringLiteral("CORVELLO_PLATFORM"), platform.baseUrl());
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(folder.path());
        child.start(folder.path() + QStringLiteral("/Corvello.exe"), {});
        ASSERT_TRUE(child.waitForStarted(10000));
    }
    // The X window of the first window of that class the client reported ("shown <class> <id>").
    quint32 waitForWindow(const QByteArray &cls)
    {
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < kTimeoutMs && child.state() != QProcess::NotRunning) {
            for (const QByteArray &line : out.split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 3 && parts[0] == "shown" && parts[1] == cls)
                    return static_cast<quint32>(parts[2].toULongLong());
            }
            if (child.waitForReadyRead(100))
                out += child.readAllStandardOutput();
        }
        ADD_FAILURE() << "no " << cls.constData() << " window came:\n" << child.readAllStandardError().constData();
        return 0;
    }

    void expectTheBoxOfAWrongSignInAtOnceCentredOnTheDialog();

    testing_support::TestPlatform platform;
    testing_support::XDisplay display;
    QTemporaryDir runtime; // the single-instance lock of this client alone
    QTemporaryDir folder;
    QString registry;
    QProcess child;
    QProcess windowManager;
    QByteArray out;
};

TEST_F(RealDisplayTest, CaptionsAreTheWindowsOwnAndABoxSitsOverItsDialog)
{
    startClient();
    const quint32 main = waitForWindow("TfrmMain");
    const quint32 login = waitForWindow("TFrmLogin");
    ASSERT_TRUE(main && login);
    EXPECT_EQ(display.title(main), QStringLiteral("墨岚舟全科学习软件"));
    EXPECT_EQ(display.title(login), QString::fromUtf8(kApplicationTitle));

    // Return in the empty name field moves on to the password, Return there signs in: the
    // empty name is refused with a box of the dialog's.
    ASSERT_TRUE(display.type(login, "\r\r"));
    const quint32 box = waitForWindow("QMessageBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(display.title(box), QStringLiteral("提示"));
    QRect boxPlace, dialogPlace;
    ASSERT_TRUE(shell_testing::processUntil([&] {
        boxPlace = display.geometry(box);
        dialogPlace = display.geometry(login);
        return (boxPlace.center() - dialogPlace.center()).manhattanLength() <= 4;
    })) << "box at "
        << boxPlace.x() << "," << boxPlace.y() << " " << boxPlace.width() << "x" << boxPlace.height() << ", dialog at "
        << dialogPlace.x() << "," << dialogPlace.y() << " " << dialogPlace.width() << "x" << dialogPlace.height();
}

// The dialog puts itself in the middle of the screen as it shows. A sign-in typed at once and
// refused puts its box in the middle of the dialog, where the dialog really is: under a window
// manager, what Qt holds of the dialog's place can stay the place from before the move.
void RealDisplayTest::expectTheBoxOfAWrongSignInAtOnceCentredOnTheDialog()
{
    platform.setReply("POST", QStringLiteral("/api/getlogin"),
        testplatform::Reply::text(QStringLiteral("({\"status\":\"-2\",\"msg\":\"x\"})")));
    startClient();
    const quint32 login = waitForWindow("TFrmLogin");
    ASSERT_TRUE(login);
    ASSERT_TRUE(display.type(login, "student\rsecret\r"));
    const quint32 box = waitForWindow("QMessageBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(display.title(box), QStringLiteral("提示"));
    EXPECT_EQ(platform.requestCount(QStringLiteral("/api/getlogin")), 1) << "the box answers the refused sign-in";
    // The dialog has no frame, and a frame of the box's lies outside the window read here, which
    // is placed as if there were none: the middles meet to the pixel.
    QRect boxPlace, dialogPlace;
    EXPECT_TRUE(shell_testing::processUntil([&] {
        boxPlace = display.geometry(box);
        dialogPlace = display.geometry(login);
        return boxPlace.center() == dialogPlace.center();
    })) << "box at "
        << boxPlace.x() << "," << boxPlace.y() << " " << boxPlace.width() << "x" << boxPlace.height() << ", dialog at "
        << dialogPlace.x() << "," << dialogPlace.y() << " " << dialogPlace.width() << "x" << dialogPlace.height();
}

TEST_F(RealDisplayTest, ABoxRightAfterTheDialogShowsIsCentredOnIt)
{
    expectTheBoxOfAWrongSignInAtOnceCentredOnTheDialog();
}

TEST_F(RealDisplayTest, ABoxRightAfterTheDialogShowsIsCentredOnItUnderAWindowManager)
{
    if (!startWindowManager())
        GTEST_SKIP() << "no window manager (openbox) installed";
    expectTheBoxOfAWrongSignInAtOnceCentredOnTheDialog();
}

} // namespace
