#include "client/shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SingleInstance {
namespace {
// Open for the life of the process; closed on exec, so no program it starts keeps the lock.
int g_lockFd = -1;
QString g_lockName;
} // namespace

QString lockFilePath(const QString &name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid());
    return folder + '/' + name + QStringLiteral(".lock");
}

bool acquire(const QString &name)
{
    if (g_lockFd >= 0 && g_lockName == name)
        return true;
    const QString path = lockFilePath(name);
    QDir().mkpath(path.section('/', 0, -2));
    // A lock on an open file, not a file's existence: there is nothing stale to judge after
    // a crash, and only a live process can hold it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    release();
    g_lockFd = fd;
    g_lockName = name;
    return true;
}

void release()
{
    if (g_lockFd >= 0)
        ::close(g_lockFd);
    g_lockFd = -1;
    g_lockName.clear();
}

} // namespace SingleInstance
