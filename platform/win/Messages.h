#pragma once

#include <QEvent>
#include <QObject>
#include <QtGlobal>

namespace win {

using Handle = quintptr; // 0 is no window

constexpr unsigned WM_USER = 0x0400;

// A window message posted to an object: the receiver handles it in event().
class MessageEvent : public QEvent {
public:
    MessageEvent(unsigned msg, quintptr wParam, qintptr lParam)
        : QEvent(eventType()), msg(msg), wParam(wParam), lParam(lParam)
    {
    }
    static QEvent::Type eventType();

    const unsigned msg;
    const quintptr wParam;
    const qintptr lParam;
};

// Gives the object a handle that other threads may post to. The handle is never reused
// and is dropped when the object is destroyed.
Handle registerHandle(QObject *object);
void unregisterHandle(Handle h);
QObject *objectForHandle(Handle h); // only safe on the object's own thread
bool isWindow(Handle h);

// Queues the message for the object's thread; does nothing when the handle is gone.
bool postMessage(Handle h, unsigned msg, quintptr wParam = 0, qintptr lParam = 0);

} // namespace win
