#include "platform/win/Messages.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>

namespace win {
namespace {
QMutex g_mutex;
QHash<Handle, QObject *> g_objects;
Handle g_next = 0x1000;
} // namespace

QEvent::Type MessageEvent::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

Handle registerHandle(QObject *object)
{
    QMutexLocker lock(&g_mutex);
    const Handle h = g_next;
    g_next += 4;
    g_objects.insert(h, object);
    // Unregistering under the same lock as posting means a post either reaches the queue
    // before the object dies (and Qt discards it with the object) or sees no handle.
    QObject::connect(object, &QObject::destroyed, [h] { unregisterHandle(h); });
    return h;
}

void unregisterHandle(Handle h)
{
    QMutexLocker lock(&g_mutex);
    g_objects.remove(h);
}

QObject *objectForHandle(Handle h)
{
    QMutexLocker lock(&g_mutex);
    return g_objects.value(h, nullptr);
}

bool isWindow(Handle h)
{
    return objectForHandle(h) != nullptr;
}

bool postMessage(Handle h, unsigned msg, quintptr wParam, qintptr lParam)
{
    QMutexLocker lock(&g_mutex);
    QObject *o = g_objects.value(h, nullptr);
    if (!o)
        return false;
    QCoreApplication::postEvent(o, new MessageEvent(msg, wParam, lParam));
    return true;
}

} // namespace win
