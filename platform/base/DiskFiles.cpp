/*
 * POSIX file helpers: full reads and writes, durable folder creation and whole-file replacement
 * through a scratch name, spotting scratch files whose writer ended, emptying folders, picking a
 * private runtime folder and holding flock locks. replaceFileSynced relies on makeFolderSynced,
 * writeAll and syncFolder, and isStaleScratch parses the scratch names it makes.
 */
#include "platform/base/DiskFiles.h"

#include "platform/base/ProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
        // A write that takes zero bytes would loop forever, so it is reported as a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool readAll(int fd, QByteArray *out)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out->append(buf, n);
    }
}

bool present(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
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

namespace {

const QLatin1String kScratchEnd(".part");

} // namespace

bool makeFolderSynced(const QString &folder)
{
    QStringList missing;
    // Walks up to the first existing ancestor, prepending, so missing holds the outermost first:
    // for /a/b/c with only /a there, it holds /a/b then /a/b/c.
    for (QDir d(folder); !d.exists() && !d.isRoot(); d.setPath(QFileInfo(d.path()).path()))
        missing.prepend(d.path());
    for (const QString &made : std::as_const(missing)) {
        // EEXIST is accepted because another process may make the same folder meanwhile; each
        // parent is synced so the new entry survives.
        if (::mkdir(QFile::encodeName(made).constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (!syncFolder(QFileInfo(made).path()))
            return false;
    }
    // A file standing at folder ends here: QDir::exists is false for it, mkdir gives EEXIST, and
    // isDir then rejects it with ENOTDIR.
    if (QFileInfo(folder).isDir())
        return true;
    errno = ENOTDIR;
    return false;
}

bool replaceFileSynced(const QString &path, const QByteArray &bytes)
{
    static std::atomic<quint64> written {0};
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeFolderSynced(folder))
        return false;
    // Unique to this write, so no other write, nor a pass removing what crashed writers left,
    // can take the file from under it.
    const QByteArray scratch
        = QFile::encodeName(path + QStringLiteral(".%1-%2").arg(::getpid()).arg(++written) + kScratchEnd);
    // For path /d/f.xml in process 123 on its fourth write the scratch is /d/f.xml.123-4.part;
    // O_EXCL refuses one that already exists rather than share it.
    const int fd = ::open(scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    // errno is saved now because close, rename and unlink below may change it before the caller
    // reads it.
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
        errno = why ? why : EIO;
        return false;
    }
    // The folder sync makes the rename itself durable; its failure is the result although path
    // already holds the new bytes.
    return syncFolder(folder);
}

bool diskMayRecover(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO;
}

bool isStaleScratch(const QString &fileName)
{
    if (!fileName.endsWith(kScratchEnd))
        return false;
    // For "f.xml.123-4.part" the mark is "123-4" and the pid 123; for the older "f.xml.part" the
    // mark "xml" has no dash, so the name is stale at once.
    const QString stem = fileName.chopped(kScratchEnd.size());
    const QString mark = stem.mid(stem.lastIndexOf(QLatin1Char('.')) + 1);
    const qsizetype dash = mark.indexOf(QLatin1Char('-'));
    bool isPid = false;
    const int pid = dash > 0 ? mark.left(dash).toInt(&isPid) : 0;
    if (!isPid || pid <= 0)
        return true;
    if (pid == ::getpid())
        return false;
    // Signal 0 only probes; ESRCH means no such process, while EPERM, a process of another
    // account, counts as still writing.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void emptyFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || info.isSymLink() || !info.isDir())
        return;
    QDir dir(folder);
    for (const QFileInfo &e :
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Links, to folders too, are unlinked rather than entered, so nothing outside folder is
        // removed.
        if (e.isDir() && !e.isSymLink())
            QDir(e.filePath()).removeRecursively();
        else
            ::unlink(QFile::encodeName(e.filePath()).constData());
    }
}

namespace {

// Why folder may not hold this user's locks; empty when it may. Another account that owns it,
// or may write to it, could take the locks first or put its own files in their place. A
// folder of ours that others may enter is closed to them.
QString untrustedFolder(const QString &folder)
{
    // O_NOFOLLOW makes a link in the folder's place fail the open, and that error becomes the
    // reason.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st;
    QString why;
    if (::fstat(fd, &st) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("owned by uid %1").arg(st.st_uid);
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        why = QStringLiteral("open to others: ") + QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return why;
}

} // namespace

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(::geteuid());
        // Made closed to others whatever the umask; one that is there already is checked below.
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    const QString why = untrustedFolder(folder);
    if (why.isEmpty())
        return folder;
    static std::atomic_bool told = false;
    // The refusal is printed once per process, however often runtimeFolder is called.
    if (!told.exchange(true)) {
        std::fprintf(stderr, "runtime folder %s refused (%s): locks are kept in the program folder\n",
            QFile::encodeName(folder).constData(), why.toLocal8Bit().constData());
    }
    return programDir();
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
    // When the open fails the state stays Unavailable; when the lock is not held the descriptor is
    // closed, so a lock is held exactly while m_fd is open.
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
        // Closing the old descriptor first drops the lock this object held before it takes the
        // other's.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_state = std::exchange(other.m_state, State::Unavailable);
    }
    return *this;
}

} // namespace base
