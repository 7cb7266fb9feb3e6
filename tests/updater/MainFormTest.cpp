#include "updater/MainForm.h"
#include "platform/ipc/endpoint/WindowEndpoint.h"
#include "tests/support/BuiltClient.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/RunningCopy.h"
#include "tests/updater/UpdaterFixtures.h"
#include "updater/UpdateInstaller.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>

using testing_support::startCopy;
using testing_support::trappingScript;
using updater::TfrmMain;
using updater::UpdaterSettings;
using updater_testing::manifest;
using updater_testing::UpdateFolder;

namespace {

// Runs events until pred holds or the time is up.
bool waitUntil(const std::function<bool()> &pred, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class UpdaterFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        const QString tag
            = QStringLiteral("%1 %2")
                  .arg(QCoreApplication::applicationPid())
                  .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        settings.title = QStringLiteral("   升级程序 ") + tag;
        settings.siblingTitles = {QStringLiteral("sibling A ") + tag, QStringLiteral("sibling B ") + tag};
        settings.assessmentTitle = QStringLiteral("assessment ") + tag;
        settings.handOffDelayMs = 50;
        settings.outcomeWaitMs = 100;
        settings.passWaitMs = 50;
        settings.siblingSleepMs = 100;
        settings.passIntervalMs = 3600 * 1000;
        settings.endGraceMs = 300;
        folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
        folder.writePackage(
            {{.name = "Corvello.exe", .data = "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/restarted\"\n"}},
            manifest(QStringLiteral("2.0"), {{QStringLiteral("Corvello.exe"), QString()}}));
    }

    // Sends the hand-off from another thread, as the client's call blocks until handled.
    std::optional<qint64> handOver(const QByteArray &path)
    {
        auto sent = std::async(std::launch::async, [&] { return ipc::sendCopyData(settings.title, 0, path + '\0'); });
        EXPECT_TRUE(waitUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return sent.get();
    }

    UpdateFolder folder;
    testing_support::FakeMessageBox boxes;
    UpdaterSettings settings;
};

TEST_F(UpdaterFormTest, WindowAsDesigned)
{
    TfrmMain form(settings);
    EXPECT_EQ(form.windowTitle(), settings.title);
    EXPECT_EQ(form.size(), QSize(359, 159));
    EXPECT_EQ(form.lbltip->text(), QStringLiteral("正在升级，请稍后... ..."));
    EXPECT_FALSE(form.tmrUpdate.isActive());
    EXPECT_TRUE(form.tmrManu.isActive());
    EXPECT_TRUE(form.endpoint().isListening());
}

TEST_F(UpdaterFormTest, HandOffInstallsAndStartsTheClientAgain)
{
    QFile::setPermissions(
        folder.file(QStringLiteral("Corvello.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TfrmMain form(settings);
    form.show();
    EXPECT_EQ(handOver(QFile::encodeName(folder.file(QStringLiteral("Corvello.exe")))), 0);
    EXPECT_EQ(updater::ClientExePath, folder.file(QStringLiteral("Corvello.exe")));
    ASSERT_TRUE(waitUntil([&] { return !form.isVisible(); }));
    // A pass coming due before the program is gone would end the client just started, and
    // find no package.
    EXPECT_FALSE(form.tmrManu.isActive());
    EXPECT_EQ(form.lbltip->text(), QStringLiteral("升级成功，程序启动请稍后..."));
    EXPECT_EQ(folder.version(), QStringLiteral("2.0"));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(folder.file(QStringLiteral("restarted"))); }));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// A hand-off that names no client of the folder (nothing, a path that is gone, a folder, a
// file that is no program) starts the folder's own client.
TEST_F(UpdaterFormTest, HandOffNamingNoClientStartsTheFoldersOwn)
{
    const QString client = folder.file(QStringLiteral("Corvello.exe"));
    folder.writeFile(QStringLiteral("Corvello.exe"), "#!/bin/sh\necho started >> \"$(dirname \"$0\")/restarted\"\n");
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    folder.writeFile(QStringLiteral("Data/notes.txt"), "notes");
    const QList<QByteArray> named = {"", QFile::encodeName(folder.file(QStringLiteral("gone/Corvello.exe"))),
        QFile::encodeName(folder.file(QStringLiteral("Data"))),
        QFile::encodeName(folder.file(QStringLiteral("Data/notes.txt")))};
    for (qsizetype i = 0; i < named.size(); ++i) {
        SCOPED_TRACE(named[i].constData());
        folder.writeFile(QStringLiteral("Tavinor.sky"), "not a package");
        TfrmMain form(settings);
        form.show();
        handOver(named[i]);
        ASSERT_TRUE(waitUntil([&] { return !form.isVisible(); }));
        EXPECT_EQ(form.lbltip->text(), QStringLiteral("升级失败，程序启动请稍后..."));
        EXPECT_TRUE(waitUntil([&] { return folder.readFile(QStringLiteral("restarted")).count("started") == i + 1; }));
    }
}

TEST_F(UpdaterFormTest, HandOffWithNoClientToStartLeavesTheWindowOpen)
{
    folder.writeFile(QStringLiteral("Tavinor.sky"), "not a package");
    QFile::remove(folder.file(QStringLiteral("Corvello.exe")));
    TfrmMain form(settings);
    form.show();
    handOver(QFile::encodeName(folder.file(QStringLiteral("gone/Corvello.exe"))));
    ASSERT_TRUE(waitUntil([&] { return form.lbltip->text() == QStringLiteral("升级失败，程序启动请稍后..."); }));
    EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("升级程序不完整!")}));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(QFileInfo::exists(folder.file(updater::UpdateInstaller::keptAsideName())));
}

// The disk is full while the package is unpacked: the box gives the disk's reason, not a
// refusal of the whole package, which is kept for another try and installs once there is room.
TEST_F(UpdaterFormTest, FullDiskGivesTheDisksReason)
{
    const updater_testing::SmallDisk disk(folder.path(), "4m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    folder.copyDatabase();
    folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
    const QByteArray client = updater_testing::noise(disk.free() / 4);
    folder.writePackage({{.name = "Corvello.exe", .data = client}},
        manifest(QStringLiteral("2.0"), {{QStringLiteral("Corvello.exe"), QString()}}));
    const QString filler = folder.file(QStringLiteral("filler"));
    disk.fill(filler);

    TfrmMain form(settings);
    EXPECT_FALSE(form.ApplyUpdate());
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith(QStringLiteral("升级失败\n"))) << boxes.texts().first().toStdString();
    EXPECT_TRUE(boxes.texts().first().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_TRUE(QFileInfo::exists(folder.file(updater::UpdateInstaller::retryName())));
    EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), "old client");

    // Room made, the kept package comes back as the client's next start puts it.
    ASSERT_TRUE(QFile::remove(filler));
    ASSERT_TRUE(
        QFile::rename(folder.file(updater::UpdateInstaller::retryName()), folder.file(QStringLiteral("Tavinor.sky"))));
    EXPECT_TRUE(form.ApplyUpdate());
    EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), client);
    EXPECT_EQ(folder.version(), QStringLiteral("2.0"));
    EXPECT_EQ(boxes.texts().size(), 1);
}

TEST_F(UpdaterFormTest, SiblingsAreAskedToCloseAndOneThatStaysStopsTheInstall)
{
    // B closes when asked; A ignores the request.
    auto siblingB = std::make_unique<ipc::WindowEndpoint>(settings.siblingTitles[1]);
    QObject::connect(siblingB.get(), &ipc::WindowEndpoint::posted, siblingB.get(), [&](quint32 msg) {
        if (msg == ipc::WM_SIBLINGCLOSE)
            siblingB.release()->deleteLater();
    });
    {
        ipc::WindowEndpoint siblingA(settings.siblingTitles[0]);
        QSignalSpy asked(&siblingA, &ipc::WindowEndpoint::posted);
        TfrmMain form(settings);
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(form.ApplyUpdate());
        EXPECT_GE(t.elapsed(), 3 * settings.siblingSleepMs);
        EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("请先关闭正在运行的程序!")}));
        EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), "old client");
        EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Tavinor.sky"))));
        EXPECT_TRUE(waitUntil([&] { return asked.size() == 3; }));
    }
    waitUntil([&] { return !siblingB; });
    boxes.clear();
    TfrmMain form(settings);
    EXPECT_TRUE(form.ApplyUpdate());
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(folder.version(), QStringLiteral("2.0"));
}

// The pass ends a client running from the updater's folder, asking it first, installs and
// closes without starting the client.
TEST_F(UpdaterFormTest, PeriodicPassEndsTheClientAndInstalls)
{
    struct Case {
        const char *what;
        QString program;
        QStringList args;
        QProcess::ExitStatus status;
    };
    const QList<Case> cases = {
        {"ends when asked", QStringLiteral("bash"), {QStringLiteral("-c"), trappingScript(QStringLiteral("exit 0"))},
            QProcess::NormalExit},
        {"ignores the request", QStringLiteral("bash"), {QStringLiteral("-c"), trappingScript(QString())},
            QProcess::CrashExit},
        {"a plain program", QStringLiteral("sleep"), {QStringLiteral("60")}, QProcess::CrashExit},
    };
    settings.passIntervalMs = 50;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        folder.writePackage({{.name = "Corvello.exe", .data = "new client"}},
            manifest(QStringLiteral("2.0"), {{QStringLiteral("Corvello.exe"), QString()}}));
        const auto client = startCopy(c.program, folder.file(QStringLiteral("Corvello.exe")), c.args);
        ASSERT_TRUE(client);
        TfrmMain form(settings);
        form.show();
        ASSERT_TRUE(waitUntil([&] { return !form.isVisible(); }));
        EXPECT_TRUE(client->state() == QProcess::NotRunning || client->waitForFinished(10000));
        EXPECT_EQ(client->exitStatus(), c.status);
        EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), "new client");
        EXPECT_EQ(folder.version(), QStringLiteral("2.0"));
        EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("restarted"))));
    }
}

// The pass asks the real client, running from the updater's folder, to end: it ends in order
// within the grace time, by itself rather than killed, with its database closed and no log
// left beside it. No package waits, so nothing of the updater touches the database after it.
TEST_F(UpdaterFormTest, PeriodicPassEndsTheRealClientInOrder)
{
    QString error;
    ASSERT_TRUE(testing_support::prepareClientFolder(folder.path(), QString(), &error)) << error.toStdString();
    QFile::remove(folder.file(QStringLiteral("Tavinor.sky")));
    QTemporaryDir runtime;
    testing_support::ClientEnvironment env;
    env.folder = folder.path();
    env.runtimeDir = runtime.path();
    testing_support::ClientProcess client(env);
    ASSERT_TRUE(client.window(QByteArrayLiteral("TFrmLogin"))) << client.errors().constData();
    const QString log = folder.databaseFile() + QStringLiteral("-wal");
    ASSERT_TRUE(QFileInfo::exists(log)) << "the client has its database open";

    settings.passIntervalMs = 50;
    settings.endGraceMs = UpdaterSettings {}.endGraceMs;
    TfrmMain form(settings);
    form.show();
    ASSERT_TRUE(waitUntil([&] { return !form.isVisible(); }));
    // The pass waited for it to end, and would have killed it after the grace time.
    EXPECT_TRUE(client.endsInOrder(10000));
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_FALSE(QFileInfo::exists(folder.databaseFile() + QStringLiteral("-shm")));
    EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("未检查到升级程序!")}));
}

// A program is ended only by its own path inside the updater's folder, spelled exactly.
TEST_F(UpdaterFormTest, OnlyAProgramInsideTheFolderIsEnded)
{
    QTemporaryDir elsewhere;
    const QString client = QStringLiteral("Corvello.exe");
    const auto outside = startCopy(QStringLiteral("sleep"), elsewhere.path() + '/' + client, {QStringLiteral("60")});
    const auto inside = startCopy(QStringLiteral("sleep"), folder.file(client), {QStringLiteral("60")});
    ASSERT_TRUE(outside && inside);
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder.file(QStringLiteral("Linked"))));
    ASSERT_TRUE(QFile::link(elsewhere.path() + '/' + client, folder.file(QStringLiteral("Linked.exe"))));
    TfrmMain form(settings);
    const QStringList others = {
        client,
        elsewhere.path() + '/' + client,
        folder.file(QStringLiteral("Linked/")) + client,
        folder.file(QStringLiteral("Linked.exe")),
        folder.file(QStringLiteral("CORVELLO.EXE")),
    };
    for (const QString &other : others) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_EQ(form.KillProcessByName(other), 0);
    }
    EXPECT_EQ(form.KillProcessByName(folder.file(client)), 1);
    EXPECT_TRUE(inside->state() == QProcess::NotRunning || inside->waitForFinished(10000));
    EXPECT_TRUE(testing_support::processAlive(outside->processId()));
}

// The received text may name anything: a program elsewhere that carries its name is left
// alone, and the install goes on.
TEST_F(UpdaterFormTest, HandOffLeavesProgramsOutsideTheFolderAlone)
{
    QTemporaryDir elsewhere;
    const QString name = QStringLiteral("uniqsleep-%1").arg(QCoreApplication::applicationPid());
    const auto outside = startCopy(QStringLiteral("sleep"), elsewhere.path() + '/' + name, {QStringLiteral("60")});
    ASSERT_TRUE(outside);
    TfrmMain form(settings);
    form.show();
    handOver(QFile::encodeName(name));
    ASSERT_TRUE(waitUntil([&] { return form.lbltip->text() == QStringLiteral("升级成功，程序启动请稍后..."); }));
    // The ending comes before the install's pauses: by now a program it hit is gone.
    EXPECT_TRUE(testing_support::processAlive(outside->processId()));
}

TEST_F(UpdaterFormTest, PeriodicPassWaitsForTheAssessmentProgram)
{
    settings.passIntervalMs = 50;
    {
        ipc::WindowEndpoint assessment(settings.assessmentTitle);
        TfrmMain form(settings);
        form.show();
        ASSERT_TRUE(waitUntil([&] { return boxes.texts().size() >= 2; }));
        EXPECT_EQ(boxes.texts().first(), QStringLiteral("请先关闭主程序！"));
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Tavinor.sky"))));
    }
}

// Neither a hand-off nor its boxes are interrupted by a pass; once the hand-off has shown
// its outcome and the window stays open, the next pass reports and closes.
TEST_F(UpdaterFormTest, PeriodicPassWaitsForHandOffAndBoxes)
{
    class WaitingBox final : public win::IMessageBoxBackend {
    public:
        int show(const win::MessageBoxRequest &r) override
        {
            texts << r.text;
            if (texts.size() == 1)
                skippedMeanwhile = spy->wait(5000);
            return win::IdOk;
        }
        QStringList texts;
        QSignalSpy *spy = nullptr;
        bool skippedMeanwhile = false;
    } box;
    folder.writeFile(QStringLiteral("Tavinor.sky"), "not a package");
    settings.passIntervalMs = 50;
    settings.outcomeWaitMs = 300;
    TfrmMain form(settings);
    QSignalSpy skipped(&form, &TfrmMain::passSkipped);
    box.spy = &skipped;
    win::setMessageBoxBackend(&box);
    form.show();
    handOver(QFile::encodeName(folder.file(QStringLiteral("gone/Corvello.exe"))));
    ASSERT_TRUE(waitUntil([&] { return !form.isVisible(); }));
    win::setMessageBoxBackend(&boxes);
    EXPECT_EQ(box.texts, QStringList({QStringLiteral("升级程序不完整!"), QStringLiteral("未检查到升级程序!")}));
    EXPECT_TRUE(box.skippedMeanwhile);
}

} // namespace
