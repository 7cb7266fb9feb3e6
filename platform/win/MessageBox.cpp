#include "platform/win/MessageBox.h"

#include "platform/win/Application.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>

namespace win {
namespace {
std::atomic<IMessageBoxBackend *> g_backend {nullptr};
} // namespace

int unansweredResult(MbButtons buttons)
{
    switch (buttons) {
    case MbButtons::Ok:
        return IdOk;
    case MbButtons::YesNo:
        return IdNo;
    case MbButtons::OkCancel:
    case MbButtons::YesNoCancel:
        return IdCancel;
    }
    return IdOk;
}

namespace {
int showHere(const MessageBoxRequest &request)
{
    // The system asked the program to stop: it ends without asking or telling anything, and
    // a worker does not wait for a main thread that is ending. That holds from the signal on,
    // as what a stop cuts short (a wait for the database) reports its failure before the main
    // thread has answered it.
    if (stopSignalled())
        return unansweredResult(request.buttons);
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
    if (!app || QThread::currentThread() == app->thread() || stopSignalled())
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
