#include "client/shell/Entry.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/data/WindowMessages.h"
#include "client/remote/RemoteCommon.h"
#include "client/shell/MainForm.h"
#include "client/shell/MainFormSeams.h"
#include "platform/base/Ansi.h"
#include "platform/flash/FlashClass.h"
#include "platform/win/Application.h"
#include "platform/win/Registry.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kMissing = QStringLiteral("Flash控件丢失，请联系软件供应商解决！");
const QString kRegisterFailed = QStringLiteral("注册Flash OCX控件失败，请手工注册该控件后再运行！");

// The boxes of an unusable database: the two data services report the file first, then the
// data module each connection.
void expectDatabaseBoxes(const QStringList &texts)
{
    ASSERT_EQ(texts.size(), 4) << texts.join('|').toStdString();
    EXPECT_EQ(texts[0], QStringLiteral("Tavinor.SDB文件损坏或丢失！"));
    EXPECT_EQ(texts[1], QStringLiteral("Tavinor.SDB文件损坏或丢失！"));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("初始化数据库连接1失败!")));
    EXPECT_TRUE(texts[3].startsWith(QStringLiteral("初始化数据库连接2失败!")));
}

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("CORVELLO_REGISTRY", (registryDir.path() + QStringLiteral("/reg.ini")).toLocal8Bit());
        win::resetTerminateRequest();
    }
    void TearDown() override
    {
        resetMainFormSeams();
        finalizeDataInterface(); // StartProgram alone leaves the services to program end
        qunsetenv("CORVELLO_REGISTRY");
        win::resetTerminateRequest();
    }
    void shipOcx(const char *source)
    {
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(source), dir.file(QStringLiteral("Flash11g.ocx"))));
    }
    // A registered control whose server file exists, so nothing before the data shows a box.
    void registerControl()
    {
        dir.writeFile(QStringLiteral("Flash.ocx"), "server");
        win::Registry::writeValue(
            QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), dir.file(QStringLiteral("Flash.ocx")));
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

// With nothing before the data to report, the window is laid out and shown while no data
// service, data module or connection exists (the database file is not even there), and what
// it receives before the data steps never reaches them.
TEST_F(EntryTest, WindowComesFirstAndNothingReachesTheDataBeforeItOpens)
{
    registerControl();
    shell_testing::linkPictures(dir.path());
    int signIns = 0, tileForms = 0;
    mainFormSeams().createLoginDialog = [&] {
        ++signIns;
        EXPECT_TRUE(frmDM && g_Common && g_RemoteCommon);
        return std::unique_ptr<QDialog>();
    };
    mainFormSeams().createTileForm = [&](int, QWidget *) {
        ++tileForms;
        return std::unique_ptr<QDialog>();
    };
    const QByteArray delivered = dir.readFile(QStringLiteral("Data/Tavinor.sdb"));
    ASSERT_TRUE(QFile::remove(dir.databaseFile()));

    StartedProgram p = startFirstWindow();
    ASSERT_TRUE(p.dataPending);
    ASSERT_TRUE(p.mainWindow);
    EXPECT_FALSE(p.dm || frmDM || g_Common || g_RemoteCommon);
    p.mainWindow->show();
    ASSERT_TRUE(shell_testing::processUntil([&] { return p.mainWindow->windowHandle()->isExposed(); }));
    EXPECT_TRUE(p.mainWindow->tile(9)); // laid out
    p.mainWindow->grab(); // painted
    win::postMessage(p.mainWindow->handle(), WM_LOGINMESSAGE, 0);
    win::postMessage(p.mainWindow->handle(), WM_WORKMESSAGE, 4);
    shell_testing::processPending();
    EXPECT_EQ(signIns, 0);
    EXPECT_EQ(tileForms, 0);
    EXPECT_FALSE(p.mainWindow->Timer1.isActive()); // the sign-in waits for the data
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.databaseFile()));

    dir.writeFile(QStringLiteral("Data/Tavinor.sdb"), delivered);
    finishStart(p);
    EXPECT_FALSE(p.dataPending);
    EXPECT_TRUE(p.dm && g_Common && g_RemoteCommon);
    EXPECT_EQ(g_MainHandle.load(), p.mainWindow->handle());
    EXPECT_TRUE(shell_testing::processUntil([&] { return signIns == 1; }));
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(win::terminateRequested());
}

// Notes at each box whether the main window was on the screen behind it.
class WindowAtBoxes final : public win::IMessageBoxBackend {
public:
    explicit WindowAtBoxes(win::IMessageBoxBackend *next) : m_next(next) { win::setMessageBoxBackend(this); }
    ~WindowAtBoxes() override { win::setMessageBoxBackend(m_next); }
    int show(const win::MessageBoxRequest &request) override
    {
        shown.append(frmMain && frmMain->isVisible());
        return m_next->show(request);
    }
    QList<bool> shown;

private:
    win::IMessageBoxBackend *m_next;
};

// A missing database ends the program with the same boxes in the same order whether the window
// came first (a registered control, or one registered on this start) or not (a control whose
// registration fails: its box follows the data services' and comes before the data module's),
// and the sign-in never starts.
TEST_F(EntryTest, DatabaseBoxesAreTheSameWithTheWindowShownFirst)
{
    int signIns = 0;
    mainFormSeams().createLoginDialog = [&] {
        ++signIns;
        return std::unique_ptr<QDialog>();
    };
    const QByteArray delivered = dir.readFile(QStringLiteral("Data/Tavinor.sdb"));
    const struct {
        const char *what;
        const char *shipped;
        bool registered;
        bool windowFirst;
    } cases[] = {
        {"registered", CORVELLO_FLASH_OCX, true, true},
        {"registered on this start", CORVELLO_FLASH_OCX, false, true},
        {"registration fails", CORVELLO_NOREGISTER_OCX, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.file(QStringLiteral("Flash11g.ocx")));
        shipOcx(c.shipped);
        if (c.registered)
            registerControl();
        else
            win::Registry::writeValue(
                QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), dir.file(QStringLiteral("gone.ocx")));
        QFile::remove(dir.databaseFile());
        WindowAtBoxes windowAtBoxes(&boxes);
        EXPECT_EQ(RunProgram(), 0);
        QStringList texts = boxes.texts();
        if (!c.windowFirst) {
            ASSERT_GE(texts.size(), 3);
            EXPECT_EQ(texts.takeAt(2), kRegisterFailed);
        }
        expectDatabaseBoxes(texts);
        EXPECT_EQ(windowAtBoxes.shown, QList<bool>(boxes.texts().size(), c.windowFirst));
        EXPECT_EQ(signIns, 0);
        EXPECT_EQ(frmMain, nullptr); // released by the orderly end
        EXPECT_FALSE(g_Common);

        dir.writeFile(QStringLiteral("Data/Tavinor.sdb"), delivered);
        boxes.clear();
        win::resetTerminateRequest();
    }
}

// Root writes through permission bits; a test of a read-only folder drops that power from
// this thread for its life.
class ObeyPermissions {
public:
    ObeyPermissions()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~ObeyPermissions()
    {
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_lowered = false;
};

// A database that is missing, empty, not the program's, or in a folder that can't be written
// ends the program with the damaged-or-missing boxes, leaves the file as it was, and the
// reason is put where it can be read.
TEST_F(EntryTest, UnusableDatabaseEndsTheProgramWithTheReasonLogged)
{
    const QString data = dir.file(QStringLiteral("Data"));
    const QString logs = dir.file(QStringLiteral("log"));
    const auto readOnly
        = [](const QString &folder) { QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner); };
    const auto writable = [](const QString &folder) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const struct {
        const char *name;
        std::function<void()> arrange;
        const char *reason; // in the log, or on standard error when the log can't be written
        bool toStderr;
    } cases[] = {
        {"missing", [&] { QFile::remove(dir.databaseFile()); }, "Could not find file", false},
        {"zero bytes",
            [&] {
                QFile f(dir.databaseFile());
                f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            },
            "file is empty", false},
        {"another database",
            [&] {
                QFile::remove(dir.databaseFile());
                db::Connection c;
                c.create(dir.databaseFile(), databasePassword());
                c.executeScript(QStringLiteral("create table SysParams (ParamKey text, ParamValue text)"));
            },
            "no such table", false},
        {"read-only Data folder", [&] { readOnly(data); }, "unable to open", false},
        {"read-only program and log folders",
            [&] {
                readOnly(data);
                readOnly(logs);
                readOnly(dir.path());
            },
            "unable to open", true},
    };
    shipOcx(CORVELLO_FLASH_OCX);
    const QByteArray delivered = dir.readFile(QStringLiteral("Data/Tavinor.sdb"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const bool existed = QFile::exists(dir.databaseFile());
        const QByteArray before = existed ? dir.readFile(QStringLiteral("Data/Tavinor.sdb")) : QByteArray();
        QString logged;
        {
            ObeyPermissions obey;
            testing_support::CapturedStderr err;
            EXPECT_EQ(RunProgram(), 0);
            logged = c.toStderr ? err.text() : base::fromAnsi(dir.readFile(QStringLiteral("log/error.log")));
        }
        writable(dir.path());
        writable(logs);
        writable(data);

        expectDatabaseBoxes(boxes.texts());
        EXPECT_TRUE(logged.contains(QLatin1String(c.reason))) << logged.toStdString();
        if (!c.toStderr) { // said once, not once per connection
            EXPECT_EQ(logged.count(QLatin1String(c.reason)), 1) << logged.toStdString();
        }
        EXPECT_FALSE(g_Common); // released by the orderly end
        EXPECT_EQ(frmMain, nullptr); // released by the orderly end
        EXPECT_EQ(QFile::exists(dir.databaseFile()), existed);
        if (existed) {
            EXPECT_EQ(dir.readFile(QStringLiteral("Data/Tavinor.sdb")), before);
        }
        EXPECT_FALSE(QFile::exists(dir.databaseFile() + QStringLiteral("-wal")));

        // The next case starts from the delivered file and a clean log.
        dir.writeFile(QStringLiteral("Data/Tavinor.sdb"), delivered);
        QFile::remove(dir.file(QStringLiteral("log/error.log")));
        boxes.clear();
        win::resetTerminateRequest();
    }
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
