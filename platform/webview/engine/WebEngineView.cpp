// The browser engine behind the web-view interface.
#include "platform/webview/WebView.h"

#include <QPointer>
#include <QWebEngineView>

#include <unistd.h>

namespace {

class WebEngineView final : public web::IWebView {
public:
    explicit WebEngineView(QWidget *parent) : m_view(new QWebEngineView(parent))
    {
        QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
            if (onLoadFinished)
                onLoadFinished(ok);
        });
        QObject::connect(m_view, &QWebEngineView::titleChanged, m_view, [this](const QString &t) {
            if (onTitleChanged)
                onTitleChanged(t);
        });
    }
    // The view goes with this object unless its parent took it first; its signals call
    // back into this object, so it must not outlive it.
    ~WebEngineView() override { delete m_view.data(); }

    QWidget *widget() override { return m_view; }
    void navigate(const QString &url) override
    {
        if (m_view)
            m_view->setUrl(QUrl(url));
    }
    QString url() const override { return m_view ? m_view->url().toString() : QString(); }
    QString title() const override { return m_view ? m_view->title() : QString(); }

private:
    QPointer<QWebEngineView> m_view;
};

} // namespace

extern "C" __attribute__((visibility("default"))) web::IWebView *corvelloCreateWebView(QWidget *parent)
{
    // The engine's sandbox refuses to run as root; it is read when the engine starts.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return new WebEngineView(parent);
}
