#include "client/data/LogFile.h"

#include "platform/base/Ansi.h"
#include "platform/base/ProgramDir.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QMutex g_logMutex;
std::atomic<qint64> g_limit {0};

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void reportToStderr(const QString &fileName, const QString &reason, const QString &record)
{
    const QByteArray text
        = (QStringLiteral("log/") + fileName + QStringLiteral(": ") + reason + QStringLiteral("\n") + record)
              .toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

// How long a record waits for the log folder's lock while another program holds it. A
// program stopped or stuck on a hung disk while holding it must not stop every program that
// logs there, on whatever thread, the window's included: past this the record goes out
// without the lock.
constexpr auto kFolderLockWait = std::chrono::milliseconds(1500);
// Between two tries, growing from the first to the last: a holder that writes records lets go
// between them, so a try soon after meets it free.
constexpr auto kFolderLockFirstPoll = std::chrono::microseconds(50);
constexpr auto kFolderLockLastPoll = std::chrono::microseconds(1000);

// Log folders whose lock was waited for in vain; until it is had again, a record there tries
// once rather than waiting out the bound each time. Guarded by g_logMutex.
QSet<QString> g_heldElsewhere;

// The lock every program writing in a log folder takes: flock on the folder itself, which no
// move renames and which adds no file to the folder. Threads of this process queue on
// g_logMutex first. Where the file system has no such locks the record is written all the
// same.
class FolderLock {
public:
    enum class State { Held, HeldElsewhere, NoLocks };

    FolderLock(const QString &dir, std::chrono::milliseconds wait)
        : m_fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto poll = kFolderLockFirstPoll;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                if (error == EWOULDBLOCK)
                    m_state = State::HeldElsewhere;
                release();
                return;
            }
            std::this_thread::sleep_for(poll);
            poll = std::min(poll * 2, kFolderLockLastPoll);
        }
        m_state = State::Held;
    }
    ~FolderLock() { release(); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    State state() const { return m_state; }

private:
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd); // lets go of the lock
        m_fd = -1;
    }

    int m_fd;
    State m_state = State::NoLocks;
};

} // namespace

qint64 logFileLimit()
{
    const qint64 limit = g_limit.load();
    return limit > 0 ? limit : kLogFileLimit;
}

void setLogFileLimit(qint64 bytes)
{
    g_limit.store(bytes);
}

QString olderLogName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return fileName + QStringLiteral(".1");
    return fileName.left(dot) + QStringLiteral(".1") + fileName.mid(dot);
}

bool appendLogRecord(const QString &dir, const QString &fileName, const QString &record)
{
    const QByteArray bytes = base::toAnsi(record);
    QMutexLocker lock(&g_logMutex);
    // The size, the move and the write belong together: another program writing the same log
    // between them would move a fresh file over the older copy, or cut the one just begun.
    const bool waitedInVain = g_heldElsewhere.contains(dir);
    const FolderLock folderLock(dir, waitedInVain ? std::chrono::milliseconds(0) : kFolderLockWait);
    const bool heldElsewhere = folderLock.state() == FolderLock::State::HeldElsewhere;
    const QString path = base::resolvePath(dir, fileName);
    if (heldElsewhere && !waitedInVain) {
        g_heldElsewhere.insert(dir);
        reportToStderr(fileName,
            QStringLiteral("the log folder stays locked by another program; records go on without the lock"),
            QString());
    } else if (!heldElsewhere) {
        g_heldElsewhere.remove(dir);
    }
    const QByteArray nativePath = QFile::encodeName(path);
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    struct stat st { };
    // Without the lock the record is only appended, whole: the holder may stand between its
    // own size check and move, and a move of ours would then lose its older copy.
    if (!heldElsewhere && ::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
        && st.st_size + bytes.size() > logFileLimit()) {
        const QString olderName = olderLogName(QFileInfo(path).fileName());
        const QString older = base::resolvePath(dir, olderName);
        // rename replaces the older copy in one step; a reader never sees it half written.
        if (std::rename(nativePath.constData(), QFile::encodeName(older).constData()) != 0) {
            // The bound holds all the same: the file starts afresh, and that is said.
            reportToStderr(fileName,
                QStringLiteral("cannot move it to %1 (%2); it starts afresh").arg(olderName, errnoText()), QString());
            flags |= O_TRUNC;
        }
    }
    const int fd = ::open(nativePath.constData(), flags, 0644);
    if (fd < 0) {
        reportToStderr(fileName, errnoText(), record);
        return false;
    }
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason = n < 0 ? errnoText() : QStringLiteral("nothing written");
            ::close(fd);
            reportToStderr(fileName, reason, record);
            return false;
        }
        data += n;
        left -= n;
    }
    if (::close(fd) != 0) {
        reportToStderr(fileName, errnoText(), record);
        return false;
    }
    return true;
}
