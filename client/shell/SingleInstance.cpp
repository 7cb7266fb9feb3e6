#include "client/shell/SingleInstance.h"

#include "platform/base/DiskFiles.h"

namespace SingleInstance {
namespace {
// Held for the life of the process; closed on exec, so no program it starts keeps the lock.
base::FileLock g_lock;
QString g_lockName;
} // namespace

QString lockFilePath(const QString &name)
{
    return base::runtimeFolder() + '/' + name + QStringLiteral(".lock");
}

bool acquire(const QString &name)
{
    if (g_lock.state() == base::FileLock::State::Held && g_lockName == name)
        return true;
    // A lock on an open file, not a file's existence: there is nothing stale to judge after
    // a crash, and only a live process can hold it.
    base::FileLock lock(lockFilePath(name));
    if (lock.state() != base::FileLock::State::Held)
        return !lock.busy();
    g_lock = std::move(lock);
    g_lockName = name;
    return true;
}

void release()
{
    g_lock = base::FileLock();
    g_lockName.clear();
}

} // namespace SingleInstance
