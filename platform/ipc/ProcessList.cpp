#include "platform/ipc/ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

namespace ipc {

int terminateProcessesByName(const QString &name)
{
    if (name.isEmpty())
        return 0;
    const qint64 self = qint64(getpid());
    int ended = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"));
        if (exe.isEmpty())
            continue; // gone, a kernel thread, or someone else's
        // A program replaced while it runs still counts under its own path.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        const bool match = exe.compare(name, Qt::CaseInsensitive) == 0
            || QFileInfo(exe).fileName().compare(name, Qt::CaseInsensitive) == 0;
        if (match && ::kill(pid_t(pid), SIGKILL) == 0)
            ++ended;
    }
    return ended;
}

} // namespace ipc
