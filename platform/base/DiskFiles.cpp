#include "platform/base/DiskFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace base {

bool writeAll(int fd, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool replaceFileWhole(const QString &path, const QByteArray &bytes)
{
    QByteArray scratch = QFile::encodeName(path) + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkstemp's 0600 would keep the file from whoever could read the one it replaces.
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    int why = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && ::rename(scratch.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        ::unlink(scratch.constData());
        errno = why;
        return false;
    }
    return syncFolder(QFileInfo(path).path());
}

void emptyFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || info.isSymLink() || !info.isDir())
        return;
    QDir dir(folder);
    for (const QFileInfo &e :
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (e.isDir() && !e.isSymLink())
            QDir(e.filePath()).removeRecursively();
        else
            ::unlink(QFile::encodeName(e.filePath()).constData());
    }
}

QString runtimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/runtime-%1").arg(::getuid()) : folder;
}

FileLock::State FileLock::lock(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return State::Held;
    // Only another holder is a reason to wait; EBADF, ENOLCK, ENOSYS or EINVAL come from a
    // file system that has no locks to give (NFS without its lock service, or one that
    // wants a descriptor open for writing).
    return errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
}

FileLock::FileLock(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    m_state = lock(m_fd);
    if (m_state != State::Held) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileLock::FileLock(FileLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_state(std::exchange(other.m_state, State::Unavailable))
{
}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_state = std::exchange(other.m_state, State::Unavailable);
    }
    return *this;
}

} // namespace base
