#include "platform/win/Application.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

namespace win {
namespace {
std::atomic<bool> g_terminate {false};
} // namespace

void requestTerminate()
{
    g_terminate = true;
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool terminateRequested()
{
    return g_terminate;
}

void resetTerminateRequest()
{
    g_terminate = false;
}

int runMessageLoop()
{
    if (g_terminate)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

} // namespace win
