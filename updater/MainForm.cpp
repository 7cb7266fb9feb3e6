#include "updater/MainForm.h"

#include "platform/base/Ansi.h"
#include "platform/base/Clock.h"
#include "platform/base/ProgramDir.h"
#include "platform/ipc/ProcessList.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"
#include "updater/PackageRegistry.h"
#include "updater/Packager.h"
#include "updater/UpdateInstaller.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QScreen>
#include <QThread>

namespace updater {

QString ClientExePath;

namespace {

// Marks a flag for as long as it lives.
class FlagScope {
public:
    explicit FlagScope(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }

private:
    bool &m_flag;
};

// The window's picture: an upward arrow over a disc.
QPixmap updatePicture()
{
    QPixmap pm(128, 128);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x8B, 0x57));
    p.drawEllipse(QRectF(8, 8, 112, 112));
    QPainterPath arrow;
    arrow.moveTo(64, 24);
    arrow.lineTo(100, 64);
    arrow.lineTo(78, 64);
    arrow.lineTo(78, 102);
    arrow.lineTo(50, 102);
    arrow.lineTo(50, 64);
    arrow.lineTo(28, 64);
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return pm;
}

QString updaterFolder()
{
    return base::programDir();
}

// The path of a program inside the updater's folder as the process list names it (links
// resolved, the file's own included); empty for anything else, a bare name included. What
// the updater ends and what it starts both pass here.
QString programInside(const QString &name)
{
    const QFileInfo info(name);
    if (!info.isAbsolute() || info.fileName().isEmpty())
        return {};
    // A file that is gone is still named by its folder: a program may run from it.
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    const QString path = info.exists() ? info.canonicalFilePath() : folder + '/' + info.fileName();
    const QString root = QFileInfo(updaterFolder()).canonicalFilePath();
    if (folder.isEmpty() || root.isEmpty() || !path.startsWith(root + '/'))
        return {};
    return path;
}

// A program of this folder that may be started as the client: an executable file, not the
// updater itself; empty for anything else.
QString startableClient(const QString &name)
{
    const QString path = programInside(name);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return {};
    if (path == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
        return {};
    return path;
}

} // namespace

TfrmMain::TfrmMain(const UpdaterSettings &settings, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_settings(settings)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(m_settings.title);
    setFixedSize(359, 159);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Image1 = new QLabel(this);
    Image1->setGeometry(13, 15, 128, 128);
    Image1->setPixmap(updatePicture());
    lbltip = new QLabel(QStringLiteral("正在升级，请稍后... ..."), this);
    lbltip->setGeometry(144, 69, 217, 12);
    lbltip->setAlignment(Qt::AlignCenter);
    lblMessage = new QLabel(this);
    lblMessage->hide();
    btStart = new QPushButton(QStringLiteral("开始升级"), this);
    btStart->hide();
    connect(btStart, &QPushButton::clicked, this, [this] { btStartClick(); });

    m_endpoint = std::make_unique<ipc::WindowEndpoint>(m_settings.title);
    m_endpoint->setCopyDataHandler([this](quint64, const QByteArray &data) { return WMCopyData(data); });

    tmrUpdate.setInterval(m_settings.handOffDelayMs);
    connect(&tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(); });
    tmrManu.setInterval(m_settings.passIntervalMs);
    connect(&tmrManu, &QTimer::timeout, this, [this] { tmrManuTimer(); });
    tmrManu.start();
}

TfrmMain::~TfrmMain()
{
    ClientExePath.clear();
}

qint64 TfrmMain::WMCopyData(const QByteArray &data)
{
    const qsizetype end = data.indexOf('\0');
    ClientExePath = base::fromAnsi(end < 0 ? data : data.left(end));
    // A client started again while the hand-off runs (a double click) hands over too: the
    // one run already starts the client when it is over, so the timer is not started again.
    if (m_handOff)
        return 0;
    m_handOff = true;
    tmrUpdate.start();
    return 0;
}

void TfrmMain::tmrUpdateTimer()
{
    // A pass or an install already running finishes first; the timer comes back.
    if (m_installing || m_inPass)
        return;
    tmrUpdate.stop();
    if (win::stopRequested())
        return;
    // The client ends itself after handing over; one that has not yet is ended here, so
    // nothing of it runs while its files are replaced.
    if (!ClientExePath.isEmpty())
        KillProcessByName(ClientExePath);
    const bool ok = m_installed || ApplyUpdate();
    // Stopped meanwhile: the install is over, and no client starts into a session's end.
    if (win::stopRequested()) {
        m_handOff = false;
        return;
    }
    lbltip->setText(ok ? QStringLiteral("升级成功，程序启动请稍后...") : QStringLiteral("升级失败，程序启动请稍后..."));
    WaitProcessingMessages(m_settings.outcomeWaitMs);
    if (win::stopRequested()) {
        m_handOff = false;
        return;
    }
    // Whatever the hand-off names, only a client of this folder is started: a name that is
    // none (gone, a folder, the updater itself, a program elsewhere) gives way to the
    // folder's own client.
    QString client = startableClient(ClientExePath);
    if (client.isEmpty())
        client = startableClient(updaterFolder() + '/' + m_settings.clientName);
    if (!client.isEmpty()) {
        // A client started meanwhile has handed over and is ending; it holds the
        // single-instance lock until it is gone, which the one started now must find free.
        KillProcessByName(client);
        // Nor may the client started now hand over to this updater, which is ending, nor a
        // pass that comes due before the window is gone end it.
        m_endpoint.reset();
        tmrManu.stop();
        QProcess::startDetached(client, {}, QFileInfo(client).path());
        m_handOff = false;
        close();
        return;
    }
    m_handOff = false;
}

void TfrmMain::tmrManuTimer()
{
    if (m_installing || m_inPass || m_handOff || m_packaging || m_boxes > 0) {
        emit passSkipped();
        return;
    }
    FlagScope pass(m_inPass);
    KillProcessByName(updaterFolder() + '/' + m_settings.clientName);
    WaitProcessingMessages(m_settings.passWaitMs);
    // The client may have handed over meanwhile; then its own path finishes the work.
    if (m_handOff || win::stopRequested())
        return;
    if (ipc::findWindow(m_settings.assessmentTitle)) {
        showBox(QStringLiteral("请先关闭主程序！"), -1);
        return;
    }
    btStartClick();
    // Ending: no other pass may come due before the window is gone.
    if (!m_handOff) {
        tmrManu.stop();
        close();
    }
}

void TfrmMain::btStartClick()
{
    ApplyUpdate();
}

void TfrmMain::stopAtSystemRequest()
{
    // An install that is running ends the program when it is over.
    if (m_installing)
        return;
    close();
    win::endEventLoops();
}

bool TfrmMain::ApplyUpdate()
{
    if (win::stopRequested())
        return false;
    const bool ok = [this] {
        FlagScope installing(m_installing);
        return install();
    }();
    if (win::stopRequested())
        stopAtSystemRequest();
    return ok;
}

bool TfrmMain::install()
{
    UpdateInstaller installer(updaterFolder());
    if (installer.packagePath().isEmpty()) {
        showBox(QStringLiteral("未检查到升级程序!"), int(win::MbIcon::Information));
        return false;
    }
    if (!CloseClientWindows()) {
        showBox(QStringLiteral("请先关闭正在运行的程序!"), int(win::MbIcon::Information));
        return false;
    }
    installer.setStepHandler([this](const QString &text) {
        lblMessage->setText(text);
        repaint();
        ShortPause();
    });
    switch (installer.install()) {
    case UpdateInstaller::Result::Installed:
        m_installed = true;
        return true;
    case UpdateInstaller::Result::NoPackage:
        showBox(QStringLiteral("未检查到升级程序!"), int(win::MbIcon::Information));
        return false;
    case UpdateInstaller::Result::Incomplete:
        showBox(QStringLiteral("升级程序不完整!"), int(win::MbIcon::Error));
        return false;
    case UpdateInstaller::Result::DiskFailed:
        // The package is whole and kept for another try; the disk says what stood in the way.
        showBox(QStringLiteral("升级失败") + QLatin1Char('\n') + installer.error(), int(win::MbIcon::Error));
        return false;
    case UpdateInstaller::Result::Failed:
        return false;
    }
    return false;
}

int TfrmMain::KillProcessByName(const QString &name)
{
    const QString program = programInside(name);
    if (program.isEmpty())
        return 0;
    return ipc::endProgram(
        program, m_settings.endGraceMs, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

bool TfrmMain::CloseClientWindows()
{
    for (int round = 0; round < 3; ++round) {
        for (const QString &title : m_settings.siblingTitles) {
            if (ipc::findWindow(title)) {
                ipc::postMessage(title, ipc::WM_SIBLINGCLOSE);
                QThread::msleep(ulong(m_settings.siblingSleepMs));
            }
        }
    }
    for (const QString &title : m_settings.siblingTitles) {
        if (ipc::findWindow(title))
            return false;
    }
    return true;
}

void TfrmMain::keyPressEvent(QKeyEvent *event)
{
    FormKeyDown(event->key(), event->modifiers());
    QWidget::keyPressEvent(event);
}

void TfrmMain::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_F2 || m_packaging || m_installing || m_inPass)
        return;
    if (!QFileInfo(updaterFolder() + QStringLiteral("/aaa.aaa")).exists())
        return;
    FlagScope packaging(m_packaging);
    BuildPackage();
}

void TfrmMain::BuildPackage()
{
    Packager packager(updaterFolder());
    if (!packager.build()) {
        showBox(packager.error(), int(win::MbIcon::Error));
        return;
    }
    if (RegisterPackage(packager.packagePath(), packager.toVersion(), packager.fromVersion()))
        showBox(QStringLiteral("升级程序打包成功！"), int(win::MbIcon::Information));
}

bool TfrmMain::RegisterPackage(const QString &package, const QString &version, const QString &fromVersion)
{
    ServerSettings settings;
    QString error;
    if (!ServerSettings::read(updaterFolder() + QStringLiteral("/config.ini"), &settings, &error)) {
        // Without its settings there is no server to reach.
        showBox(QStringLiteral("连接数据库失败") + QLatin1Char('\n') + error, int(win::MbIcon::Information));
        return false;
    }
    PackageRegistry registry(settings);
    switch (registry.registerPackage(package, version, fromVersion)) {
    case PackageRegistry::Result::Registered:
        return true;
    case PackageRegistry::Result::NoPackage:
        return false;
    case PackageRegistry::Result::ConnectFailed:
        showBox(QStringLiteral("连接数据库失败") + QLatin1Char('\n') + registry.error(), int(win::MbIcon::Information));
        return false;
    case PackageRegistry::Result::AccessFailed:
        showBox(QStringLiteral("访问数据库失败") + QLatin1Char('\n') + registry.error(), int(win::MbIcon::Information));
        return false;
    }
    return false;
}

void TfrmMain::WaitProcessingMessages(int ms)
{
    const base::IClock &clock = base::clock();
    const qint64 start = clock.tickMs();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    } while (clock.tickMs() - start < ms);
}

void TfrmMain::ShortPause()
{
    for (int i = 0; i < 10; ++i) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
}

// icon < 0: a plain box captioned with the program's name.
int TfrmMain::showBox(const QString &text, int icon)
{
    // Nobody is there to answer it while the system ends the program.
    if (win::stopRequested())
        return win::IdOk;
    ++m_boxes;
    const int r = icon < 0 ? win::appMessageBox(text)
                           : win::messageBox({text, QStringLiteral("提示"), win::MbIcon(icon), win::MbButtons::Ok});
    --m_boxes;
    return r;
}

} // namespace updater
