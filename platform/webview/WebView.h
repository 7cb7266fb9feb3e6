#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace web {

// An embedded web page. The real one lives in a module of its own that is loaded only when
// the first page opens, so the program starts and idles without the browser engine.
class IWebView {
public:
    virtual ~IWebView() = default;
    virtual QWidget *widget() = 0;
    virtual void navigate(const QString &url) = 0;
    virtual QString url() const = 0;
    virtual QString title() const = 0;

    // Set by the owner; called on the GUI thread.
    std::function<void(bool ok)> onLoadFinished;
    std::function<void(const QString &title)> onTitleChanged;
};

using WebViewFactory = std::function<std::unique_ptr<IWebView>(QWidget *parent)>;

// Tests put a fake in; an empty factory restores the engine module.
void setWebViewFactory(WebViewFactory factory);

// The module file of the engine; by default "corvello_webengine.so" beside the executable.
void setEngineModulePath(const QString &path);
QString engineModulePath();

// A new view from the factory or the engine module. nullptr with *error when the module
// cannot be loaded.
std::unique_ptr<IWebView> createWebView(QWidget *parent, QString *error);

// Whether the engine module has been loaded into this process.
bool engineLoaded();

// The module's entry point.
using CreateWebViewFn = IWebView *(*)(QWidget *parent);
constexpr const char *kCreateSymbol = "corvelloCreateWebView";

} // namespace web
