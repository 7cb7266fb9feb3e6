#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <csignal>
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

// Another program holding flock on a file or folder and not letting go: flock(1) takes the
// lock, and the program it leaves holding it is stopped, as one halted in a debugger or stuck
// on a hung disk would be. The lock goes with the object, which kills the program.
class StoppedLockHolder {
public:
    explicit StoppedLockHolder(const QString &path)
    {
        const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (flock.isEmpty())
            return;
        m_process.start(flock,
            {QStringLiteral("--no-fork"), QStringLiteral("--nonblock"), path, QStringLiteral("sh"),
                QStringLiteral("-c"), QStringLiteral("echo held; exec sleep 600")});
        // Said once the lock is taken; flock(1) ends at once when another has it.
        QByteArray said;
        while (!said.contains("held") && m_process.waitForReadyRead(30000))
            said += m_process.readAllStandardOutput();
        m_held = said.contains("held") && m_process.state() == QProcess::Running
            && ::kill(pid_t(m_process.processId()), SIGSTOP) == 0;
    }
    ~StoppedLockHolder() { release(); }
    StoppedLockHolder(const StoppedLockHolder &) = delete;
    StoppedLockHolder &operator=(const StoppedLockHolder &) = delete;

    // Whether it holds the lock, stopped; false when flock(1) is missing or the lock was taken.
    bool held() const { return m_held; }
    void release()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(30000);
        }
        m_held = false;
    }

private:
    QProcess m_process;
    bool m_held = false;
};

} // namespace testing_support
