/*
 * Runs a throwaway PostgreSQL server for tests and queries it over ODBC. start() finds the newest
 * installed server programs, checks for the ODBC driver entry, writes a password file, runs initdb
 * into a temporary folder and launches postgres on a probed local port. When the process is root,
 * both programs run through setpriv. exec() and rows() each open a fresh connection from
 * connectionString(), which needs the port that start() chose; stop(), which the destructor also
 * calls, shuts the server down.
 */
#include "tests/support/PgServer.h"

#include "platform/odbc/OdbcConnection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QVersionNumber>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The newest installed server's programs.
QString findBinaries()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString &v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(v) + QStringLiteral("/bin");
        const QVersionNumber n = QVersionNumber::fromString(v);
        // Only version folders that hold both initdb and postgres count. QVersionNumber compares
        // numerically, so with "9.6" and "16" present, "16/bin" wins; an empty result means none
        // was found.
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/postgres"))
            && (best.isEmpty() || n > bestVersion)) {
            best = bin;
            bestVersion = n;
        }
    }
    return best;
}

bool driverInstalled()
{
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    // Matches the driver's bracketed section header anywhere in the system's ODBC driver list; an
    // unreadable file counts as not installed.
    return ini.open(QIODevice::ReadOnly) && ini.readAll().contains("[" + PgServer::driver().toUtf8() + "]");
}

quint16 freePort()
{
    // Port 0 lets the system pick a free port. The probe closes on return, so the port is only
    // known to be free at that moment, which is why start() retries after a bind failure; a result
    // of 0 means no port could be probed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

namespace {

// As root the server runs as nobody, who must reach the folder: /tmp always lets it through,
// where a private TMPDIR might not.
QString folderTemplate()
{
    const QString base = ::geteuid() == 0 ? QStringLiteral("/tmp") : QDir::tempPath();
    return base + QStringLiteral("/corvello-pg-XXXXXX");
}

} // namespace

PgServer::PgServer() : m_dir(folderTemplate()) { }

PgServer::~PgServer()
{
    stop();
}

QStringList PgServer::asServerUser(const QString &program, const QStringList &args) const
{
    if (!m_asNobody)
        return QStringList {program} + args;
    // setpriv replaces itself with the program, so the process id is the server's own.
    return QStringList {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
               QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
    + args;
}

bool PgServer::run(const QString &program, const QStringList &args, QString *why)
{
    const QStringList cmd = asServerUser(program, args);
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(cmd.first(), cmd.mid(1));
    // A timeout after 120 s, a crash or a nonzero exit all fail, with the program's merged output
    // as the reason.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool PgServer::start(QString *why)
{
    m_bin = findBinaries();
    if (m_bin.isEmpty() || !driverInstalled()) {
        m_missing = true;
        *why = QStringLiteral("PostgreSQL or its ODBC driver is not installed (scripts/setup installs them)");
        return false;
    }
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    // PostgreSQL refuses to run as root.
    m_asNobody = ::geteuid() == 0;
    const QString pwFile = m_dir.filePath(QStringLiteral("pw"));
    {
        QFile f(pwFile);
        // initdb reads the superuser password from this file, so the file must exist before initdb
        // runs.
        if (!f.open(QIODevice::WriteOnly) || f.write(password().toUtf8() + '\n') < 0) {
            *why = QStringLiteral("cannot write the password file");
            return false;
        }
    }
    if (m_asNobody) {
        const QByteArray dir = QFile::encodeName(m_dir.path());
        // The folder and the password file go to the same uid and gid that setpriv switches to, so
        // the server's user can create data below the folder and read the password.
        if (::chown(dir.constData(), 65534, 65534) != 0
            || ::chown(QFile::encodeName(pwFile).constData(), 65534, 65534) != 0) {
            *why = QStringLiteral("cannot hand the folder to the server's user");
            return false;
        }
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    if (!run(m_bin + QStringLiteral("/initdb"),
            {QStringLiteral("-D"), data, QStringLiteral("-U"), user(), QStringLiteral("--pwfile=") + pwFile,
                QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
                QStringLiteral("UTF8"), QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
            why))
        return false;

    // Up to three ports are tried, and only a bind failure leads to another attempt. After three
    // failures start() returns false with the last log as the reason.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        const QStringList cmd = asServerUser(m_bin + QStringLiteral("/postgres"),
            {QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-k"),
                m_dir.path(), QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
                QStringLiteral("fsync=off"), QStringLiteral("-c"), QStringLiteral("logging_collector=off")});
        m_server.setWorkingDirectory(m_dir.path());
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(cmd.first(), cmd.mid(1));
        if (!m_server.waitForStarted(30000)) {
            *why = QStringLiteral("the server did not start: ") + m_server.errorString();
            return false;
        }
        QByteArray log;
        QDeadlineTimer deadline(60000);
        // Collects the merged output until the ready line appears, the process stops, or the 60 s
        // deadline passes; qMax keeps each wait at least 1 ms.
        while (!log.contains("ready to accept connections") && m_server.state() == QProcess::Running
            && !deadline.hasExpired()) {
            m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            log += m_server.readAll();
        }
        if (log.contains("ready to accept connections"))
            return true;
        stop();
        *why = QStringLiteral("the server did not come up: ") + QString::fromLocal8Bit(log);
        // The port may have been taken between the probe and the start; try another.
        if (!log.contains("could not bind"))
            return false;
    }
    return false;
}

void PgServer::stop()
{
    // Returns at once when nothing is running, so the destructor may follow a failed start or an
    // earlier stop.
    if (m_server.state() == QProcess::NotRunning)
        return;
    const qint64 pid = m_server.processId();
    // The signal goes straight to the pid; because setpriv replaces itself, that pid is the server
    // itself. SIGKILL follows only if the server has not exited within 60 s.
    if (pid > 0)
        ::kill(pid_t(pid), SIGINT); // fast shutdown
    if (!m_server.waitForFinished(60000) && pid > 0) {
        ::kill(pid_t(pid), SIGKILL);
        m_server.waitForFinished(10000);
    }
}

QString PgServer::connectionString() const
{
    return odbc::connectionString(
        {{QStringLiteral("Driver"), driver()}, {QStringLiteral("Server"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Port"), QString::number(m_port)}, {QStringLiteral("Database"), database()},
            {QStringLiteral("UID"), user()}, {QStringLiteral("PWD"), password()}});
}

bool PgServer::exec(const QString &sql, QString *error) const
{
    odbc::OdbcConnection conn;
    QString e;
    const bool ok = conn.open(connectionString(), &e) && conn.execute(sql, {}, &e);
    // The error text is written only when a pointer is given, and each call opens its own
    // connection.
    if (error)
        *error = e;
    return ok;
}

QStringList PgServer::rows(const QString &sql) const
{
    odbc::OdbcConnection conn;
    QList<QStringList> result;
    QString e;
    // A failure yields a single "error: ..." entry instead of rows, so a comparison against the
    // expected rows shows the message.
    if (!conn.open(connectionString(), &e) || !conn.query(sql, {}, &result, &e))
        return {QStringLiteral("error: ") + e};
    QStringList out;
    // Each row becomes its columns joined by '|', so {"1","a"} gives "1|a".
    for (const QStringList &row : result)
        out << row.join(QLatin1Char('|'));
    return out;
}
