/*
 * Test fixture and helpers for running the client's download and upload cycles against the local
 * test platform. The constructor resets shared globals and points CORVELLO_PLATFORM and the
 * SysParams addresses at the platform. It also reports the machine online, routes main-window
 * messages to a recorder and creates the data module. The destructor stops any worker, handles
 * leftover messages and restores globals and both environment variables. A cycle thread frees
 * itself, so the run helpers watch it through a QPointer and then handle what it posted, which
 * takeRefreshes reads.
 */
#include "tests/support/CycleFixture.h"

#include "client/data/CommonNet.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/remote/RemoteCommon.h"
#include "client/sync/AutoDownloadThread.h"
#include "client/sync/AutoSynchroThread.h"
#include "client/sync/DownloadMgr.h"
#include "platform/base/Ansi.h"
#include "platform/compose/PackageWriter.h"
#include "platform/db/Recordset.h"
#include "platform/win/Application.h"
#include "platform/win/WorkerThreads.h"
#include "tools/testplatform/PlatformRoutes.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

namespace cycles_test {

// Writes the header, the body start, one entry and the finish into a memory buffer. A failing step
// marks the test failed, but the bytes written so far are still returned.
QByteArray merPackage(
    const QString &fileId, const QString &courceId, const QString &title, const QByteArray &xml, int column)
{
    TCswFileInfo info;
    info.cMarker = QStringLiteral("澜岫学苑");
    info.cDate = QStringLiteral("2026-03-01 08:00:00");
    info.cMaker = QStringLiteral("示例老师");
    info.cCourceID = courceId;
    info.cTitle = title;
    info.cGrade = 7;
    info.cSubject = 3;
    info.cVersion = 1;
    info.cColume = quint8(column);
    info.cFileId = fileId;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    compose::PackageWriter writer(out);
    EXPECT_TRUE(writer.writeHeader(info).ok());
    EXPECT_TRUE(writer.beginBody(QString(), 1).ok());
    EXPECT_TRUE(writer.addEntry(fileId + QStringLiteral(".xml"), xml).ok());
    EXPECT_TRUE(writer.finish().ok());
    return out.data();
}

namespace {

// A cycle against the local platform ends within seconds; this only bounds a hang.
constexpr int kCycleTimeoutMs = 90000;

void restoreEnv(const char *name, const QByteArray &previous)
{
    // A null saved value means the variable was not set, so it is removed rather than set empty.
    if (previous.isNull())
        qunsetenv(name);
    else
        qputenv(name, previous);
}

} // namespace

CycleFixture::CycleFixture()
{
    resetGlobals();
    win::resetTerminateRequest();
    // The SOAP service is kept so publishCourseware can wrap its operations.
    soap = testplatform::installPlatformRoutes(platform);
    // Saved before being overwritten here or by startFtp; the destructor restores both.
    m_previousPlatform = qgetenv("CORVELLO_PLATFORM");
    m_previousFtp = qgetenv("CORVELLO_FTP");
    qputenv("CORVELLO_PLATFORM", platform.baseUrl().toUtf8());
    // Every address kept in SysParams keeps its path and gets the platform's scheme, host and
    // port, as scripts/run rewrites them.
    exec(QStringLiteral(
             "UPDATE SysParams SET ParamValue = :base || substr(ParamValue, 7 + instr(substr(ParamValue, 8), '/')) "
             "WHERE ParamValue LIKE 'http://%' AND instr(substr(ParamValue, 8), '/') > 0"),
        {{QStringLiteral("base"), platform.baseUrl()}});
    setNetworkCheck([] { return true; });
    // Messages posted to the main handle reach the recorder, which takeRefreshes reads.
    g_MainHandle.store(mainWindow.handle());
    downloadTimer.setInterval(60000);
    uploadTimer.setInterval(30000);
    dm = std::make_unique<TfrmDM>();
}

CycleFixture::~CycleFixture()
{
    // A cycle a failed test left running ends before what it uses goes away.
    win::stopAllWorkers(kCycleTimeoutMs);
    // Messages the stopped workers posted are handled while the data module still exists.
    shell_testing::processPending();
    dm.reset();
    m_conn.close();
    setNetworkCheck({});
    resetGlobals();
    win::resetTerminateRequest();
    restoreEnv("CORVELLO_PLATFORM", m_previousPlatform);
    restoreEnv("CORVELLO_FTP", m_previousFtp);
}

void CycleFixture::signIn()
{
    g_CurUserId.set(QStringLiteral("student1"));
    TRemoteCommon passport;
    ASSERT_EQ(passport.funLogin(QStringLiteral("student1"), QStringLiteral("123456"), false), 0);
    ASSERT_EQ(g_UserInfo.get().g_UserId, QStringLiteral("yz_10001"));
}

void CycleFixture::publishCourseware(const QString &fileId, const QString &path, const QString &listedName,
    const QString &title, const QByteArray &package)
{
    platform.addFile(QStringLiteral("/Courseware/") + path, package);
    // The handler already in place is captured and called first, so a second call wraps the first
    // and both files are listed.
    const auto list = soap->operation(QStringLiteral("GetCourseWareList"));
    ASSERT_TRUE(list);
    soap->add(QStringLiteral("GetCourseWareList"), [=](const QString &request) {
        QString xml = list(request);
        // The first item of the existing reply serves as a template, keeping its dates and other
        // fields. With no item, extra stays empty and the reply comes back unchanged.
        static const QRegularExpression item(QStringLiteral("<Item>.*?</Item>"));
        QString extra = item.match(xml).captured(0);
        const auto set = [&extra](const QString &name, const QString &value) {
            extra.replace(QRegularExpression(QStringLiteral("<%1>.*?</%1>").arg(name)),
                QStringLiteral("<%1>%2</%1>").arg(name, value));
        };
        set(QStringLiteral("FileId"), fileId);
        set(QStringLiteral("FileName"), listedName);
        set(QStringLiteral("Title"), title);
        // The new item goes just before the closing tag, after the sample items.
        return xml.replace(QStringLiteral("</Courseware>"), extra + QStringLiteral("</Courseware>"));
    });
}

void CycleFixture::startFtp(bool writable)
{
    // Any earlier server is stopped before the new one starts.
    ftp.reset();
    testing_support::FtpServer::User user;
    user.name = kQuestionFtpUser;
    user.password = kQuestionFtpPassword;
    user.perm = writable ? QStringLiteral("elradfmw") : QStringLiteral("elr");
    ftp = std::make_unique<testing_support::FtpServer>(QList<testing_support::FtpServer::User> {user});
    ASSERT_TRUE(ftp->isRunning());
    // Points the client at the new server as host:port; the destructor restores the earlier value.
    qputenv("CORVELLO_FTP", QStringLiteral("%1:%2").arg(ftp->host()).arg(ftp->port()).toUtf8());
}

bool CycleFixture::awaitEnded(const std::function<bool()> &freed)
{
    // Posted messages are handled once more whether or not the thread ended within the timeout.
    const bool ended = shell_testing::processUntil(freed, kCycleTimeoutMs);
    shell_testing::processPending();
    return ended;
}

QPointer<TAutoDownloadThread> CycleFixture::startDownloadCycle(QTimer &timer)
{
    // The returned guard turns null when the thread frees itself.
    return new TAutoDownloadThread(&timer, QString(), zeroSyncDate(), zeroSyncDate(), true);
}

QPointer<TAutoSynchroThread> CycleFixture::startUploadCycle(QTimer &timer)
{
    return new TAutoSynchroThread(&timer);
}

void CycleFixture::runDownloadCycle()
{
    downloadTimer.start();
    const QPointer<TAutoDownloadThread> thread = startDownloadCycle(downloadTimer);
    // The cycle is expected to have stopped its timer once it has started.
    EXPECT_FALSE(downloadTimer.isActive());
    ASSERT_TRUE(awaitEnd(thread));
}

void CycleFixture::runUploadCycle()
{
    uploadTimer.start();
    const QPointer<TAutoSynchroThread> thread = startUploadCycle(uploadTimer);
    EXPECT_FALSE(uploadTimer.isActive());
    ASSERT_TRUE(awaitEnd(thread));
}

QList<int> CycleFixture::takeRefreshes()
{
    QList<int> kinds;
    // Only WM_REFRESHUNCOMPLETE messages count, with the kind in wParam; afterwards every recorded
    // message is cleared, those of other kinds too.
    for (const auto &m : mainWindow.messages) {
        if (m.msg == WM_REFRESHUNCOMPLETE)
            kinds << int(m.wParam);
    }
    mainWindow.messages.clear();
    return kinds;
}

db::Connection &CycleFixture::conn()
{
    // Opened on first use and kept until the destructor closes it.
    if (!m_conn.isOpen())
        openProgramDatabase(m_conn);
    return m_conn;
}

void CycleFixture::exec(const QString &sql, const db::Params &params)
{
    // ASSERT returns only from this helper, so the calling test carries on after a failed
    // statement.
    ASSERT_GE(conn().execute(sql, params), 0) << conn().lastError().toStdString() << "\n" << sql.toStdString();
}

QVariant CycleFixture::scalar(const QString &sql, const db::Params &params)
{
    db::Recordset rs;
    // A query that does not open and one with no rows both give a null QVariant, which count turns
    // into 0.
    if (!rs.open(conn(), sql, params)) {
        ADD_FAILURE() << rs.lastError().toStdString() << "\n" << sql.toStdString();
        return {};
    }
    if (rs.isEmpty())
        return {};
    return rs.field(0).value();
}

QString CycleFixture::log(const QString &name) const
{
    // Log files are converted from the ANSI encoding.
    return base::fromAnsi(dir.readFile(QStringLiteral("log/") + name));
}

bool CycleFixture::exists(const QString &relative) const
{
    // A directory at that path gives false.
    return QFileInfo(dir.file(relative)).isFile();
}

} // namespace cycles_test
