#include "client/shell/SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <memory>
#include <unistd.h>

namespace SingleInstance {
namespace {
std::unique_ptr<QLockFile> g_lock;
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
    if (g_lock && g_lockName == name)
        return true;
    const QString path = lockFilePath(name);
    QDir().mkpath(path.section('/', 0, -2));
    auto lock = std::make_unique<QLockFile>(path);
    // Only a dead owner makes a lock stale, never its age: the first client may run for days.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        g_lock = std::move(lock);
        g_lockName = name;
        return true;
    }
    return lock->error() != QLockFile::LockFailedError;
}

void release()
{
    g_lock.reset();
    g_lockName.clear();
}

} // namespace SingleInstance
