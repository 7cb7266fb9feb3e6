#pragma once

// A small file system of its own (tmpfs, 16 MiB) mounted on a folder for as long as the object
// lives, which a test fills up to see what a full disk does. Mounting needs the right to (root,
// or a namespace of the test's own); a test without it skips.

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testing_support {

class SmallDisk {
public:
    explicit SmallDisk(const QString &at) : m_at(at)
    {
        QDir().mkpath(at);
        m_mounted = ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, "size=16m") == 0;
        m_error = m_mounted ? QString() : qt_error_string(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    const QString &error() const { return m_error; }
    // Writes a file until the disk refuses more; true once it did.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(64 * 1024, 'x');
        ssize_t n = 0;
        while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0) { }
        const bool full = n < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    bool free() { return QFile::remove(filler()); }
    // The file fill() writes, which no test looks for.
    QString filler() const { return m_at + QStringLiteral("/filler"); }

private:
    QString m_at;
    bool m_mounted = false;
    QString m_error;
};

} // namespace testing_support
