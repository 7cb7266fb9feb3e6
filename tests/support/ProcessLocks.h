#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// This process's POSIX locks on a file (found by its inode), as /proc/locks lists them. A
// database in write-ahead-log mode is shared safely only while its users hold one.
inline int posixLocksHeldOn(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pid = QByteArray::number(::getpid());
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino));
    int n = 0;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // "1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128"
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 5 && f.at(1) == "POSIX" && f.at(4) == pid && f.at(5).endsWith(inode))
            ++n;
    }
    return n;
}

} // namespace testing_support
