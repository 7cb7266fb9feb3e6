#include "platform/webview/WebView.h"

#include "platform/win/Library.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Exported by Qt GUI; what QGuiApplication calls at start under Qt::AA_ShareOpenGLContexts.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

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

// The engine draws into OpenGL contexts shared with the windows'. Qt makes the shared context
// at start when Qt::AA_ShareOpenGLContexts is set, which loads the OpenGL stack on every start;
// it is made here instead, before the engine loads, so only a start that opens a page pays.
void shareOpenGLContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    // Kept for the life of the process, and set even where it cannot be made (no OpenGL on
    // the platform), as Qt does: the engine then draws without it.
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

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
        shareOpenGLContexts();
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
