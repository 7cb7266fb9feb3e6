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
    const QString path = base::resolvePath(dir, fileName);
    const QFileInfo info(path);
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (info.isFile() && info.size() > 0 && info.size() + bytes.size() > logFileLimit()) {
        const QString olderName = olderLogName(info.fileName());
        const QString older = base::resolvePath(dir, olderName);
        // rename replaces the older copy in one step; a reader never sees it half written.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(older).constData()) != 0) {
            // The bound holds all the same: the file starts afresh, and that is said.
            reportToStderr(fileName,
                QStringLiteral("cannot move it to %1 (%2); it starts afresh").arg(olderName, errnoText()), QString());
            flags |= O_TRUNC;
        }
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0644);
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
