#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

// A real FTP server for one test: pyftpdlib under /usr/bin/python3 on 127.0.0.1 at a free
// port, serving a temporary folder, passive data connections on 127.0.0.1 too. The
// constructor returns once the server accepts connections; the destructor stops it.
//
//   FtpServer server({{.name = "question", .password = "pw"}});
//   ... connect to server.host(), server.port() ...
//   EXPECT_FALSE(server.commands().contains("MKD /web"));
class FtpServer {
public:
    struct User {
        QString name = {};
        QString password = {};
        QString home = {}; // below root(); created; empty: root() itself
        QString perm = QStringLiteral("elradfmw"); // pyftpdlib's permission letters
        QMap<QString, QString> dirPerm = {}; // folders below home (need not exist yet) with their own letters
    };
    struct Options {
        QString closeAfterCwd = {}; // entering a folder of this name is answered, then the connection closed
        QString silentOnCwd = {}; // entering a folder of this name is never answered
    };

    explicit FtpServer(const QList<User> &users);
    FtpServer(const QList<User> &users, const Options &options);
    ~FtpServer();
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    bool isRunning() const { return m_port > 0; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString root() const; // the served folder
    QString path(const QString &relative) const; // a path below root()

    // "CONNECT" per accepted connection and every command line as received (the password
    // as "PASS ***"), in order. A line is logged before its reply is sent.
    QStringList commands() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace testing_support
