#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace bench {

// A size field of a process's /proc status ("VmRSS", "VmHWM", "RssAnon" ...) in MB; the
// process itself when pid is 0. 0 when it cannot be read.
inline double statusMb(const char *field, qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

} // namespace bench
