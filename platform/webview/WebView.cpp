#include "platform/webview/WebView.h"

#include "platform/win/Library.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace web {

namespace {

WebViewFactory &factory()
{
    static WebViewFactory f;
    return f;
}

QString &modulePath()
{
    static QString p;
    return p;
}

// Loaded once and kept for the life of the process: the engine cannot be unloaded.
win::Library *g_engine = nullptr;

} // namespace

void setWebViewFactory(WebViewFactory f)
{
    factory() = std::move(f);
}

void setEngineModulePath(const QString &path)
{
    modulePath() = path;
}

QString engineModulePath()
{
    if (!modulePath().isEmpty())
        return modulePath();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/corvello_webengine.so");
}

bool engineLoaded()
{
    return g_engine && g_engine->isLoaded();
}

std::unique_ptr<IWebView> createWebView(QWidget *parent, QString *error)
{
    if (factory())
        return factory()(parent);
    if (!g_engine) {
        const QString path = engineModulePath();
        if (!QFileInfo(path).isFile()) {
            if (error)
                *error = QStringLiteral("The web page module \"%1\" is missing.").arg(path);
            return nullptr;
        }
        auto *lib = new win::Library(path);
        if (!lib->isLoaded()) {
            if (error)
                *error = QStringLiteral("The web page module \"%1\" does not load: %2").arg(path, lib->errorString());
            delete lib;
            return nullptr;
        }
        g_engine = lib;
    }
    auto create = reinterpret_cast<CreateWebViewFn>(g_engine->resolve(kCreateSymbol));
    if (!create) {
        if (error)
            *error = QStringLiteral("The web page module has no entry \"%1\".").arg(QLatin1String(kCreateSymbol));
        return nullptr;
    }
    return std::unique_ptr<IWebView>(create(parent));
}

} // namespace web
