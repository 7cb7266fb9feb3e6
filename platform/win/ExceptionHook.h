#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace win {

// An error that reaches the message loop goes to one handler instead of the student. Every
// window installs and removes only its own handler, so a window that closes never clears the
// main window's; the most recently installed one that is still installed takes the errors.
using ExceptionHandler = std::function<void(const QString &className, const QString &message)>;

class ScopedExceptionHook {
public:
    ScopedExceptionHook() = default;
    explicit ScopedExceptionHook(ExceptionHandler handler);
    ~ScopedExceptionHook();
    ScopedExceptionHook(const ScopedExceptionHook &) = delete;
    ScopedExceptionHook &operator=(const ScopedExceptionHook &) = delete;

    void install(ExceptionHandler handler); // replaces this object's own handler
    void remove(); // removes only this object's handler
    bool isInstalled() const { return m_id != 0; }

private:
    quint64 m_id = 0;
};

// Hands an error to the current handler; without one it goes to the Qt log.
void reportException(const QString &className, const QString &message);

int installedExceptionHookCount(); // tests

// Runs an event handler of `sender`; an exception escaping it is reported with the
// sender's class name instead of unwinding through Qt.
template <typename F> void guardEvent(const QObject *sender, F &&handler)
{
    const char *cls = sender ? sender->metaObject()->className() : "TApplication";
    try {
        handler();
    } catch (const std::exception &e) {
        reportException(QString::fromLatin1(cls), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportException(QString::fromLatin1(cls), QStringLiteral("unknown exception"));
    }
}

} // namespace win
