#include "client/data/LogFile.h"

#include "platform/base/Ansi.h"
#include "platform/base/ProgramDir.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The lock every program writing in a log folder takes: flock on the folder itself, which no
// move renames and which adds no file to the folder. Threads of this process queue on
// g_logMutex first. Where the file system has no such locks the record is written all the
// same.
class FolderLock {
public:
    explicit FolderLock(const QString &dir)
        : m_fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // lets go of the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd;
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
    const FolderLock folderLock(dir);
    const QString path = base::resolvePath(dir, fileName);
    const QByteArray nativePath = QFile::encodeName(path);
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    struct stat st { };
    if (::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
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
