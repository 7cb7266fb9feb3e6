#pragma once

#include <QString>

namespace updater {

// Where the update server is: "config.ini" beside the updater, section "config", keys
// "Server", "UserName", "Password", "Database", and "Driver" (the ODBC driver's name,
// FreeTDS when absent). A server given as "host,port" is reached on that port.
struct ServerSettings {
    QString server;
    QString userName;
    QString password;
    QString database;
    QString driver;

    // Missing keys read as empty; false with *error when the file cannot be read.
    static bool read(const QString &iniPath, ServerSettings *out, QString *error);
    QString connectionString() const;
};

// Records a package in the update server's tables: its row in TV_UpdateFiles (replacing
// one of the same file name) and the newest version in TV_SysParams, in one transaction,
// so a failure at any point leaves the server as it was and the package unannounced.
class PackageRegistry {
public:
    enum class Result {
        Registered,
        NoPackage, // the package file does not exist
        ConnectFailed, // the server is unreachable or refused the login
        AccessFailed, // a statement or the commit failed; nothing was recorded
    };

    explicit PackageRegistry(ServerSettings settings) : m_settings(std::move(settings)) { }

    Result registerPackage(const QString &packagePath, const QString &version, const QString &fromVersion);
    QString error() const { return m_error; }

    // The value the rows carry for this client.
    static QString softType() { return QStringLiteral("009"); }

private:
    ServerSettings m_settings;
    QString m_error;
};

} // namespace updater
