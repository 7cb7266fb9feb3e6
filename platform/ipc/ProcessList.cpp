#include "platform/ipc/ProcessList.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace ipc {

namespace {

// Called directly: the C library's own wrappers are missing from some of its versions.
int openProcess(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void sendSignal(int handle, int signal)
{
    ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0);
}

// The executable of a process as /proc names it, in its own bytes; empty when the process is
// gone, a kernel thread or another user's.
QByteArray executableOf(const QString &pid)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(
        QFile::encodeName(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).constData(), buffer, sizeof buffer);
    if (n <= 0 || n == ssize_t(sizeof buffer))
        return {};
    QByteArray exe(buffer, n);
    // A program replaced while it runs still counts under its own path.
    if (exe.endsWith(" (deleted)"))
        exe.chop(10);
    return exe;
}

// Waits until the processes have ended or the deadline passes; an ended one's handle is
// closed and set to -1.
void waitForEnd(std::vector<pollfd> &handles, const QDeadlineTimer &deadline, const std::function<void()> &whileWaiting)
{
    const auto running
        = [&] { return std::any_of(handles.begin(), handles.end(), [](const pollfd &h) { return h.fd >= 0; }); };
    while (running()) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return;
        if (whileWaiting)
            whileWaiting();
        const int slice = whileWaiting ? 10 : int(std::min<qint64>(left, INT_MAX));
        if (::poll(handles.data(), handles.size(), int(std::min<qint64>(slice, left))) <= 0)
            continue;
        for (pollfd &h : handles) {
            if (h.fd >= 0 && h.revents != 0) {
                ::close(h.fd);
                h.fd = -1;
            }
        }
    }
}

} // namespace

int endProgram(const QString &path, int graceMs, const std::function<void()> &whileWaiting)
{
    if (!path.startsWith('/'))
        return 0;
    const QByteArray wanted = QFile::encodeName(path);
    const qint64 self = qint64(::getpid());
    // Each process is held by a handle of its own, so a number that passes to another
    // process meanwhile is never signalled.
    std::vector<pollfd> handles;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self || executableOf(entry) != wanted)
            continue;
        const int fd = openProcess(pid_t(pid));
        if (fd < 0)
            continue;
        if (executableOf(entry) != wanted) {
            ::close(fd);
            continue;
        }
        sendSignal(fd, SIGTERM);
        handles.push_back({fd, POLLIN, 0});
    }
    const int found = int(handles.size());
    waitForEnd(handles, QDeadlineTimer(std::max(graceMs, 0)), whileWaiting);
    for (const pollfd &h : handles) {
        if (h.fd >= 0)
            sendSignal(h.fd, SIGKILL);
    }
    // A killed process leaves at once unless the kernel holds it; the caller is not kept for it.
    waitForEnd(handles, QDeadlineTimer(5000), whileWaiting);
    int left = 0;
    for (const pollfd &h : handles) {
        if (h.fd >= 0) {
            ::close(h.fd);
            ++left;
        }
    }
    return found - left;
}

} // namespace ipc
