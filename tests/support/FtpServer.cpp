/*
 * Runs the pyftpdlib helper script for one test. The constructor writes a JSON configuration of
 * users, served root and command log into a temporary folder, starts the script, and reads the
 * port from the script's first output line. Any setup failure is reported with ADD_FAILURE and
 * leaves the port at 0, which isRunning() reports. root(), path() and commands() only read below
 * the temporary folder, and the destructor stops the process.
 */
#include "tests/support/FtpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace testing_support {

namespace {

constexpr int kStartTimeoutMs = 30000;

} // namespace

FtpServer::FtpServer(const QList<User> &users) : FtpServer(users, Options {}) { }

FtpServer::FtpServer(const QList<User> &users, const Options &options)
{
    // Without a folder nothing is started, and the port stays 0.
    if (!m_dir.isValid()) {
        ADD_FAILURE() << "cannot create a folder for the FTP server";
        return;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("root"));

    QJsonArray userList;
    for (const User &u : users) {
        QJsonObject dirPerm;
        // Copies the QMap into a JSON object, so {"upload": "elw"} becomes a "dir_perm" entry with
        // the same key and letters.
        for (auto it = u.dirPerm.begin(); it != u.dirPerm.end(); ++it)
            dirPerm.insert(it.key(), it.value());
        userList.append(QJsonObject {
            {"name", u.name}, {"password", u.password}, {"home", u.home}, {"perm", u.perm}, {"dir_perm", dirPerm}});
    }
    QJsonObject config {{"root", root()}, {"log", m_dir.filePath(QStringLiteral("commands.log"))}, {"users", userList}};
    // Empty options are left out of the configuration entirely.
    if (!options.closeAfterCwd.isEmpty())
        config.insert("close_after_cwd", options.closeAfterCwd);
    if (!options.silentOnCwd.isEmpty())
        config.insert("silent_on_cwd", options.silentOnCwd);
    const QString configFile = m_dir.filePath(QStringLiteral("config.json"));
    QFile f(configFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(config).toJson()) < 0) {
        ADD_FAILURE() << "cannot write the FTP server's configuration";
        return;
    }
    f.close();

    // Debian's interpreter: the python3 first on PATH may lack Debian's modules.
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({QStringLiteral(CORVELLO_SOURCE_DIR "/tests/support/ftpserver.py"), configFile});
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.err")));
    m_process.start();
    QByteArray line;
    if (m_process.waitForStarted(kStartTimeoutMs)) {
        // Waits until a whole line is buffered. It gives up when no data arrives for 30 s or the
        // process ends, and readLine then returns whatever partial text there is.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(kStartTimeoutMs)) { }
        line = m_process.readLine().trimmed();
    }
    // For example, "LISTENING 40123" gives mid(10) = "40123", so the port is 40123; any other
    // first line leaves the port at 0.
    if (line.startsWith("LISTENING "))
        m_port = line.mid(10).toInt();
    if (m_port <= 0) {
        // The script's stderr was sent to this file, so its text explains the failure.
        QFile err(m_dir.filePath(QStringLiteral("server.err")));
        err.open(QIODevice::ReadOnly);
        ADD_FAILURE() << "the FTP server did not start: " << m_process.errorString().toStdString() << "\n"
                      << err.readAll().toStdString();
    }
}

FtpServer::~FtpServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // SIGTERM to the server's pid
    // The server gets 10 s to exit after the terminate request before it is killed.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString FtpServer::root() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

QString FtpServer::path(const QString &relative) const
{
    return root() + QLatin1Char('/') + relative;
}

QStringList FtpServer::commands() const
{
    QFile f(m_dir.filePath(QStringLiteral("commands.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace testing_support
