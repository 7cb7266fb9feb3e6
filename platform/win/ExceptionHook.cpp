/*
 * Keeps a stack of exception handlers under one mutex. Each ScopedExceptionHook remembers the id
 * it appended, so it removes its own entry wherever that entry sits. reportException copies the
 * last entry and calls it after unlocking.
 */
#include "platform/win/ExceptionHook.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QtDebug>

namespace win {
namespace {
QMutex g_mutex;
QList<QPair<quint64, ExceptionHandler>> g_hooks; // last is current
// Ids start at 1 because an m_id of 0 marks an object with no hook installed.
quint64 g_nextId = 1;
} // namespace

ScopedExceptionHook::ScopedExceptionHook(ExceptionHandler handler)
{
    install(std::move(handler));
}

ScopedExceptionHook::~ScopedExceptionHook()
{
    remove();
}

void ScopedExceptionHook::install(ExceptionHandler handler)
{
    // Removing first makes a second install replace this object's hook rather than stack a second
    // one.
    remove();
    QMutexLocker lock(&g_mutex);
    m_id = g_nextId++;
    g_hooks.append({m_id, std::move(handler)});
}

void ScopedExceptionHook::remove()
{
    if (m_id == 0)
        return;
    QMutexLocker lock(&g_mutex);
    // Searched by id because hooks leave in any order: with A, B and C installed, removing B
    // leaves A and C, and C stays current.
    for (int i = 0; i < g_hooks.size(); ++i) {
        if (g_hooks[i].first == m_id) {
            g_hooks.removeAt(i);
            break;
        }
    }
    m_id = 0;
}

void reportException(const QString &className, const QString &message)
{
    ExceptionHandler handler;
    {
        QMutexLocker lock(&g_mutex);
        if (!g_hooks.isEmpty())
            handler = g_hooks.last().second;
    }
    // Called outside the lock: a handler may install or remove hooks itself.
    if (handler)
        handler(className, message);
    else
        qWarning().noquote() << className << message;
}

int installedExceptionHookCount()
{
    QMutexLocker lock(&g_mutex);
    return g_hooks.size();
}

} // namespace win
