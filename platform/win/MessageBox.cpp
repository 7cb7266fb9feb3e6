#include "platform/win/MessageBox.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>

namespace win {
namespace {
std::atomic<IMessageBoxBackend *> g_backend {nullptr};

int showHere(const MessageBoxRequest &request)
{
    IMessageBoxBackend *b = g_backend.load();
    return b ? b->show(request) : IdOk;
}
} // namespace

void setMessageBoxBackend(IMessageBoxBackend *backend)
{
    g_backend.store(backend);
}

int messageBox(const MessageBoxRequest &request)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return showHere(request);
    int result = IdOk;
    QMetaObject::invokeMethod(
        app, [&] { result = showHere(request); }, Qt::BlockingQueuedConnection);
    return result;
}

int appMessageBox(const QString &text)
{
    return messageBox({text, QCoreApplication::applicationName(), MbIcon::None, MbButtons::Ok});
}

} // namespace win
