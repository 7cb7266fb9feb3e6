#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace testing_support {

// The SQLCipher command-line tool, or empty where it is not installed.
inline QString sqlcipherTool()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
}

// The command-line tool in a process of its own, holding a lock on a database file: it runs
// statements that begin a transaction ("BEGIN IMMEDIATE;", "BEGIN EXCLUSIVE;", "BEGIN; SELECT
// ...;") and keeps what they took until release(), or for holdMs when that is given: it then
// commits by itself, so a test blocked in a call of its own sees the lock end.
class ToolLock {
public:
    ToolLock(const QString &file, const QString &password, const QString &statements, int holdMs = -1)
    {
        const QString begin = QStringLiteral("PRAGMA key='%1';\n%2\nselect 'held';\n").arg(password, statements);
        if (holdMs >= 0) {
            m_process.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                    QStringLiteral(R"({ printf '%s' "$0"; sleep "$1"; printf 'COMMIT;\n'; } | "$2" "$3")"), begin,
                    QString::number(holdMs / 1000.0, 'f', 3), sqlcipherTool(), file});
        } else {
            m_process.start(sqlcipherTool(), {file});
            m_process.write(begin.toUtf8());
        }
        QByteArray out;
        while (!out.contains("held") && m_process.waitForReadyRead(30000))
            out += m_process.readAllStandardOutput();
        m_held = out.contains("held");
    }
    ~ToolLock() { release(); }
    ToolLock(const ToolLock &) = delete;
    ToolLock &operator=(const ToolLock &) = delete;

    bool held() const { return m_held; }
    // Ends the transaction (at once, or when its time is up) and waits for the tool to end.
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        if (m_process.program() == sqlcipherTool()) {
            m_process.write("COMMIT;\n");
            m_process.closeWriteChannel();
        }
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    bool m_held = false;
};

} // namespace testing_support
