// The single-instance check between real processes: the built client runs as a child from a
// program folder of its own, sharing the test's runtime folder.
#include "client/shell/SingleInstance.h"
#include "client/data/DM.h"
#include "client/shell/Entry.h"
#include "client/shell/MainForm.h"
#include "client/shell/MainFormSeams.h"
#include "platform/win/Application.h"
#include "tests/support/BuiltClient.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace shell_testing;

namespace {

// This process and the child both lock under this title, so they contend for the same lock.
const QString kTitle = QString::fromUtf8(kApplicationTitle);

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any terminate request, seam or lock left by an earlier test in this process is cleared,
        // so acquire() starts from nothing.
        win::resetTerminateRequest();
        resetMainFormSeams();
        SingleInstance::release();
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(testing_support::prepareClientFolder(folder.path(), QString(), &error)) << error.toStdString();
        registry = folder.path() + QStringLiteral("/registry.ini");
        QFile script(folder.path() + QStringLiteral("/NewUpdate.exe"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho started >> \"$(dirname \"$0\")/newupdate.marker\"\n");
        script.close();
        // The owner-execute bit lets the child start the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // A child still running is killed, so its lock does not reach the next test.
        if (child && child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(10000);
        }
        child.reset();
        SingleInstance::release();
        resetMainFormSeams();
        win::resetTerminateRequest();
    }

    void startClient()
    {
        child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The registry file lives in the temp folder. Boxes are written to stderr and shown
        // windows are reported, which the tests read back from stderr and stdout.
        env.insert(QStringLiteral("CORVELLO_REGISTRY"), registry);
        env.insert(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVELLO_REPORT_SHOWN"), QStringLiteral("1"));
        env.insert(
            QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=" CORVELLO_OFFSCREEN_CONFIG));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // The variable is removed so that a value from the test's own environment does not reach
        // the child.
        env.remove(QStringLiteral("CORVELLO_PLATFORM"));
        child->setProcessEnvironment(env);
        child->setWorkingDirectory(folder.path());
        child->start(folder.path() + QStringLiteral("/Corvello.exe"), {});
        ASSERT_TRUE(child->waitForStarted(10000));
    }
    bool newUpdateStarted() const { return QFileInfo::exists(folder.path() + QStringLiteral("/newupdate.marker")); }

    QTemporaryDir folder;
    QString registry;
    std::unique_ptr<QProcess> child;
};

TEST_F(SingleInstanceTest, SecondStartShowsTheBoxAndEndsBeforeStartingAnything)
{
    // This process takes the lock first, so the child starts as the second instance.
    ASSERT_TRUE(SingleInstance::acquire(kTitle)); // this process is the running client
    startClient();
    ASSERT_TRUE(child->waitForFinished(60000));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0);
    const QString boxes = QString::fromUtf8(child->readAllStandardError());
    EXPECT_TRUE(boxes.contains(QStringLiteral("提示: 程序正在运行\n"))) << boxes.toStdString();
    EXPECT_FALSE(boxes.contains(QStringLiteral("屏幕分辨率"))) << boxes.toStdString(); // no window was laid out
    EXPECT_FALSE(child->readAllStandardOutput().contains("shown")); // nor shown for a moment
    EXPECT_FALSE(newUpdateStarted());
}

TEST_F(SingleInstanceTest, RunningClientMakesThisStartASecondInstanceUntilItIsKilled)
{
    startClient();
    // The first instance took the lock before it started NewUpdate.exe.
    ASSERT_TRUE(processUntil([&] { return newUpdateStarted(); }, 60000)) << child->readAllStandardError().toStdString();
    // The child now holds the lock, so this process cannot take it.
    EXPECT_FALSE(SingleInstance::acquire(kTitle));

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    int updates = 0;
    // Calls to the startup-update seam are counted; a second instance must leave the count at 0.
    mainFormSeams().startupUpdate = [&] { ++updates; };
    {
        TfrmDM dm;
        TfrmMain form;
        // The form built in this process sees the child's lock and treats itself as the second
        // instance.
        EXPECT_TRUE(form.isSecondInstance());
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("程序正在运行"));
        EXPECT_EQ(boxes.shown()[0].caption, QStringLiteral("提示"));
        EXPECT_TRUE(win::terminateRequested());
        EXPECT_EQ(updates, 0);
        // The main handle is never published by a second instance.
        EXPECT_EQ(g_MainHandle.load(), 0u);
    }

    // Killed without a chance to clean up: the kernel drops its lock.
    child->kill();
    ASSERT_TRUE(child->waitForFinished(10000));
    // Once the child is gone, the lock can be taken here again.
    EXPECT_TRUE(SingleInstance::acquire(kTitle));
}

} // namespace
