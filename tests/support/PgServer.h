#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own: a fresh cluster in a temporary folder, listening
// only on 127.0.0.1 on a free port, run as an unprivileged user when the test runs as root,
// and stopped by its process id. It is reached through psqlODBC with a password login.
class PgServer {
public:
    PgServer();
    ~PgServer();

    // False with *why set when the server did not come up; missing() tells whether that
    // was because PostgreSQL or its ODBC driver is not installed.
    bool start(QString *why);
    void stop();
    bool missing() const { return m_missing; }

    quint16 port() const { return m_port; }
    static QString user() { return QStringLiteral("corvello"); }
    // Holds the characters a connection string must quote.
    static QString password() { return QStringLiteral("s3;cr}et=x"); }
    static QString database() { return QStringLiteral("postgres"); }
    static QString driver() { return QStringLiteral("PostgreSQL Unicode"); }
    QString connectionString() const;

    // Runs one statement as the cluster's owner; false with *error when it failed.
    bool exec(const QString &sql, QString *error = nullptr) const;
    // The rows of a query, columns joined by "|".
    QStringList rows(const QString &sql) const;

private:
    bool run(const QString &program, const QStringList &args, QString *why);
    QStringList asServerUser(const QString &program, const QStringList &args) const;

    QTemporaryDir m_dir;
    QString m_bin;
    QProcess m_server;
    quint16 m_port = 0;
    bool m_missing = false;
    bool m_asNobody = false;
};
