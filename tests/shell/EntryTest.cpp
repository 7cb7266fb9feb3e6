#include "client/shell/Entry.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/remote/RemoteCommon.h"
#include "client/shell/MainForm.h"
#include "platform/flash/FlashClass.h"
#include "platform/win/Application.h"
#include "platform/win/Registry.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kMissing = QStringLiteral("Flash控件丢失，请联系软件供应商解决！");
const QString kRegisterFailed = QStringLiteral("注册Flash OCX控件失败，请手工注册该控件后再运行！");

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("CORVELLO_REGISTRY", (registryDir.path() + QStringLiteral("/reg.ini")).toLocal8Bit());
        win::resetTerminateRequest();
    }
    void TearDown() override
    {
        finalizeDataInterface(); // StartProgram alone leaves the services to program end
        qunsetenv("CORVELLO_REGISTRY");
        win::resetTerminateRequest();
    }
    void shipOcx(const char *source)
    {
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(source), dir.file(QStringLiteral("Flash11g.ocx"))));
    }
    QString registeredServer()
    {
        QString v;
        win::Registry::readValue(QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), &v);
        return v;
    }

    QTemporaryDir registryDir;
    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
};

TEST_F(EntryTest, FirstStartRegistersTheShippedControlAndLaterStartsFindIt)
{
    shipOcx(CORVELLO_FLASH_OCX);
    EXPECT_FALSE(IsFlashRegistered());
    StartedProgram p = StartProgram();
    ASSERT_FALSE(p.endedAtOnce);
    EXPECT_TRUE(IsFlashRegistered());
    EXPECT_EQ(registeredServer(), dir.file(QStringLiteral("Flash11g.ocx")));
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("青梧学伴在线"));
    ASSERT_TRUE(p.dm && p.mainWindow);
    EXPECT_EQ(frmDM, p.dm.get());
    EXPECT_EQ(frmMain, p.mainWindow.get());
    EXPECT_TRUE(g_Common && g_RemoteCommon);
    EXPECT_FALSE(win::terminateRequested());
}

TEST_F(EntryTest, RegisteredControlNeedsNoShippedFile)
{
    QTemporaryDir elsewhere;
    const QString server = elsewhere.path() + QStringLiteral("/Flash.ocx");
    QFile(server).open(QIODevice::WriteOnly);
    win::Registry::writeValue(QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), server);
    StartedProgram p = StartProgram();
    EXPECT_FALSE(p.endedAtOnce);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(registeredServer(), server);
}

TEST_F(EntryTest, RegisteredServerFileDeletedCountsAsNotRegistered)
{
    win::Registry::writeValue(
        QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), dir.file(QStringLiteral("gone.ocx")));
    EXPECT_FALSE(IsFlashRegistered());
    shipOcx(CORVELLO_FLASH_OCX);
    StartedProgram p = StartProgram();
    EXPECT_EQ(registeredServer(), dir.file(QStringLiteral("Flash11g.ocx")));
}

TEST_F(EntryTest, MissingControlEndsBeforeAnyWindow)
{
    StartedProgram p = StartProgram();
    EXPECT_TRUE(p.endedAtOnce);
    EXPECT_EQ(boxes.texts(), QStringList {kMissing});
    EXPECT_FALSE(p.dm);
    EXPECT_FALSE(p.mainWindow);
    EXPECT_EQ(frmMain, nullptr);
}

TEST_F(EntryTest, ControlFileThatDoesNotLoadIsPassedOverSilently)
{
    dir.writeFile(QStringLiteral("Flash11g.ocx"), "not a library");
    StartedProgram p = StartProgram();
    EXPECT_FALSE(p.endedAtOnce);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(win::terminateRequested());
    EXPECT_FALSE(IsFlashRegistered());
    EXPECT_TRUE(p.mainWindow);
}

TEST_F(EntryTest, MissingRegistrationEntryAsksToTerminateButStartUpGoesOn)
{
    shipOcx(CORVELLO_NOREGISTER_OCX);
    StartedProgram p = StartProgram();
    EXPECT_FALSE(p.endedAtOnce);
    EXPECT_EQ(boxes.texts(), QStringList {kRegisterFailed});
    EXPECT_TRUE(win::terminateRequested());
    EXPECT_TRUE(p.dm);
    EXPECT_TRUE(p.mainWindow);
    // The request takes effect when the message loop first runs.
    EXPECT_EQ(win::runMessageLoop(), 0);
}

TEST_F(EntryTest, MissingDatabaseEndsTheProgramAtTheFirstLoopPass)
{
    shipOcx(CORVELLO_FLASH_OCX);
    QFile::remove(dir.databaseFile());
    EXPECT_EQ(RunProgram(), 0);
    const QStringList texts = boxes.texts();
    ASSERT_EQ(texts.size(), 4);
    // The two data services report the file first, then the data module each connection.
    EXPECT_EQ(texts[0], QStringLiteral("Tavinor.SDB文件损坏或丢失！"));
    EXPECT_EQ(texts[1], QStringLiteral("Tavinor.SDB文件损坏或丢失！"));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("初始化数据库连接1失败!")));
    EXPECT_TRUE(texts[3].startsWith(QStringLiteral("初始化数据库连接2失败!")));
    EXPECT_FALSE(g_Common); // released by the orderly end
    EXPECT_EQ(frmMain, nullptr); // released by the orderly end
}

TEST(GuiTestScreen, OffscreenScreenIs1440x900)
{
    ASSERT_TRUE(QGuiApplication::primaryScreen());
    EXPECT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1440, 900));
}

} // namespace

TEST(DataInterfaceLifetime, StartCreatesBothServicesAndEndForgetsTheUser)
{
    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    initDataInterface();
    ASSERT_TRUE(g_Common);
    ASSERT_TRUE(g_RemoteCommon);
    EXPECT_NE(static_cast<ICommon *>(g_RemoteCommon.get()), g_Common.get());
    EXPECT_TRUE(dynamic_cast<TRemoteCommon *>(g_RemoteCommon.get()));
    EXPECT_EQ(g_RemoteCommon->GetParamValue(QStringLiteral("Version")), QStringLiteral("1.0.0.0"));
    std::weak_ptr<ICommon> held = g_Common;
    g_Token.set(QStringLiteral("tok"));
    g_CurUserId.set(QStringLiteral("stu"));
    finalizeDataInterface();
    EXPECT_TRUE(held.expired());
    EXPECT_FALSE(g_RemoteCommon);
    EXPECT_EQ(g_Token.get(), QString());
    EXPECT_EQ(g_CurUserId.get(), QString());
    EXPECT_TRUE(boxes.texts().isEmpty());
}
