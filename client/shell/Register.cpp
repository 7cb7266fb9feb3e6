/*
 * Shows the sign-up page in an embedded browser that fills the primary screen's available area.
 * The address is built from the WebServer, UrlRegister and UrlRegisterTouch parameters, and the
 * dialog closes once a finished load lands on the exit address. An application-wide event filter
 * is installed at creation and removed in the destructor; it swallows right-button presses and
 * context menus aimed at the browser or its children.
 */
#include "client/shell/Register.h"

#include "client/data/Common.h"
#include "client/data/DataInterface.h"
#include "platform/webview/WebView.h"
#include "platform/win/ExceptionHook.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Empty when g_Common is not set, so the addresses then start from an empty server.
QString param(const char *key)
{
    return g_Common ? g_Common->GetParamValue(QLatin1String(key)) : QString();
}

} // namespace

TFrmRegister::TFrmRegister(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("新用户注册"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FormCreate();
}

TFrmRegister::~TFrmRegister()
{
    // The filter sits on the application, so removing it here stops events from reaching a
    // destroyed form.
    qApp->removeEventFilter(this);
}

void TFrmRegister::FormCreate()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
    QString error;
    m_web = web::createWebView(this, &error);
    // Without a browser the form shows a notice and reports the error, and ShowRegPage is never
    // called, so m_exit stays empty.
    if (!m_web) {
        auto *label = new QLabel(QStringLiteral("网页无法显示"), this);
        label->setAlignment(Qt::AlignCenter);
        layout()->addWidget(label);
        win::reportException(QString::fromLatin1(metaObject()->className()), error);
    } else {
        // The engine shows no script error dialogs of its own.
        layout()->addWidget(m_web->widget());
        m_web->onLoadFinished = [this](bool) { win::guardEvent(this, [this] { WebBrowser1DocumentComplete(); }); };
        ShowRegPage();
    }
    // Installed even without a browser; MyMessage then lets every event pass.
    qApp->installEventFilter(this);
}

QString TFrmRegister::registerAddress(
    const QString &webServer, const QString &urlRegister, const QString &urlRegisterTouch, bool touch)
{
    // Server S and page P give S + P + "?TV_UserType=5001". No separator is added, so the server
    // text must end where the page path begins.
    return webServer + (touch ? urlRegisterTouch : urlRegister) + QStringLiteral("?")
        + QStringLiteral("TV_UserType=5001");
}

QString TFrmRegister::exitAddress(const QString &webServer)
{
    const QUrl server(webServer);
    // Only scheme, host and port survive: path, query, fragment and user info are dropped and a
    // trailing slash is stripped, and then the fixed exit path is appended.
    return server.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
               .toString(QUrl::StripTrailingSlash)
        + QStringLiteral("/vq/reg/exitRegister");
}

void TFrmRegister::ShowRegPage()
{
    const QString server = param("WebServer");
    m_exit = exitAddress(server);
    if (m_web)
        m_web->navigate(registerAddress(server, param("UrlRegister"), param("UrlRegisterTouch"), TouchMarkerPresent()));
}

void TFrmRegister::WebBrowser1DocumentComplete()
{
    // Closes only when the finished page's url equals the m_exit that ShowRegPage computed; every
    // other page load leaves the dialog open.
    if (m_web && m_web->url() == m_exit)
        close();
}

bool TFrmRegister::MyMessage(QObject *watched, QEvent *event) const
{
    if (!m_web || !watched->isWidgetType())
        return false;
    QWidget *browser = m_web->widget();
    auto *target = static_cast<QWidget *>(watched);
    // Events for widgets outside the browser, such as the fallback label or other windows, pass
    // through the application-wide filter untouched.
    if (target != browser && !browser->isAncestorOf(target))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Only right-button presses and double clicks are eaten; left clicks and every release
        // still reach the page.
        return static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

bool TFrmRegister::eventFilter(QObject *watched, QEvent *event)
{
    if (MyMessage(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}
