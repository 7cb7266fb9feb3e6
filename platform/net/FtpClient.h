#pragma once

#include <QString>

namespace net {

struct FtpOptions {
    // TCP connect, the server's greeting and the login together.
    int connectTimeoutMs = 15000;
    // Any later step fails when the server sends nothing for this long (a reply, or
    // progress of a data transfer).
    int responseTimeoutMs = 30000;
};

// The outcome of one step of a session.
struct FtpResult {
    bool ok = false;
    int code = 0; // the server's last reply code; 0 when none arrived
    QString reply; // that reply's text after the code
    QString error; // why the step failed, for logs; empty when ok
    QString path; // printWorkingDir: the directory the server named

    explicit operator bool() const { return ok; }
};

// An FTP session on one control connection, in passive mode (EPSV, then PASV), binary
// transfers. Each step reports its own success, so the caller decides what follows a
// refused one. Used by the thread that created it.
//
// Should the control connection die between steps, later steps fail instead of logging in
// again on a fresh connection: a new connection would start in the home folder, and a file
// meant for another folder would land there.
class FtpClient {
public:
    explicit FtpClient(const FtpOptions &options = {});
    ~FtpClient(); // quits a session still open
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Opens the control connection and logs in. Fails while a session is open; a session
    // whose connection died is cleared first.
    FtpResult connect(const QString &host, int port, const QString &user, const QString &password);
    bool isConnected() const;

    FtpResult changeDir(const QString &dir);
    FtpResult makeDir(const QString &dir);
    // Stores the local file under remoteName in the current directory.
    FtpResult storeFile(const QString &localPath, const QString &remoteName);
    FtpResult printWorkingDir();

    // Sends QUIT and closes the connection; nothing happens without a session.
    void quit();

private:
    struct Impl;
    Impl *d;
};

} // namespace net
