/*
 * Runs FtpClient against the FtpServer test helper on loopback and against a raw socket that never
 * speaks. It checks that folder names with non-ASCII text and quotes come back from PWD intact,
 * and that a refused command keeps the session while a timeout drops it. It also checks that names
 * holding line breaks are rejected before any command reaches the server. kUser is the one account
 * each server is started with.
 */
#include "platform/net/FtpClient.h"
#include "tests/support/FtpServer.h"

#include <QDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Readable failures for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using testing_support::FtpServer;

const FtpServer::User kUser {.name = QStringLiteral("u"), .password = QStringLiteral("p")};

TEST(FtpClient, WorkingFolderNamesComeBackAsTheServerSpellsThem)
{
    FtpServer server({kUser});
    ASSERT_TRUE(server.isRunning());
    // In a 257 reply the path sits in double quotes and any quote inside it is doubled, so the
    // client must undo that to give back say "hi" unchanged.
    const QStringList folders {QStringLiteral("作业"), QStringLiteral("say \"hi\"")};
    for (const QString &f : folders)
        QDir(server.root()).mkpath(f);

    net::FtpClient ftp;
    ASSERT_TRUE(ftp.connect(server.host(), server.port(), kUser.name, kUser.password));
    for (const QString &f : folders) {
        SCOPED_TRACE(f.toStdString());
        ASSERT_TRUE(ftp.changeDir(QLatin1Char('/') + f));
        const net::FtpResult pwd = ftp.printWorkingDir();
        EXPECT_TRUE(pwd.ok);
        EXPECT_EQ(pwd.code, 257);
        EXPECT_EQ(pwd.path, QLatin1Char('/') + f);
    }
    const net::FtpResult missing = ftp.changeDir(QStringLiteral("/none"));
    EXPECT_FALSE(missing.ok);
    // 550 is the server's refusal, and the result carries the reply code.
    EXPECT_EQ(missing.code, 550);
    EXPECT_TRUE(ftp.isConnected()); // a refused command keeps the session
}

TEST(FtpClient, LineBreaksNeverReachTheServer)
{
    FtpServer server({kUser});
    ASSERT_TRUE(server.isRunning());
    QDir(server.root()).mkpath(QStringLiteral("keep"));
    net::FtpClient ftp;
    ASSERT_TRUE(ftp.connect(server.host(), server.port(), kUser.name, kUser.password));

    // A CR LF inside a name would let the rest run as a second command. The call fails, and the
    // check on commands below shows nothing went out.
    EXPECT_FALSE(ftp.makeDir(QStringLiteral("x\r\nRMD /keep")).ok);
    EXPECT_FALSE(
        ftp.storeFile(QStringLiteral(CORVELLO_SOURCE_DIR "/tests/ftp/CMakeLists.txt"), QStringLiteral("a\nDELE b")).ok);
    // The folder named in the smuggled RMD still exists.
    EXPECT_TRUE(QDir(server.path(QStringLiteral("keep"))).exists());
    // commands() is the server's log of every line it received.
    for (const QString &line : server.commands())
        EXPECT_FALSE(line.startsWith(QLatin1String("MKD")) || line.startsWith(QLatin1String("RMD"))
            || line.startsWith(QLatin1String("STOR")))
            << line.toStdString();
}

TEST(FtpClient, SilentServersEndStepsAfterTheirTimeOut)
{
    // A server that accepts the connection but never greets.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // With port 0 left in the zeroed addr, the kernel picks a free port, and getsockname reads it
    // back.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    {
        // With 200 ms limits the connect fails for want of a greeting and leaves no session.
        net::FtpClient ftp({.connectTimeoutMs = 200, .responseTimeoutMs = 200});
        const net::FtpResult r
            = ftp.connect(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port), kUser.name, kUser.password);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_FALSE(ftp.isConnected());
    }
    ::close(fd);

    // A server that stops answering in the middle of a session.
    FtpServer server({kUser}, {.silentOnCwd = QStringLiteral("slow")});
    ASSERT_TRUE(server.isRunning());
    // The server's answers up to then must come within the limit, even on a loaded machine;
    // libcurl's own limit, in whole seconds, lies 800 ms behind it.
    net::FtpClient ftp({.connectTimeoutMs = 15000, .responseTimeoutMs = 1200});
    ASSERT_TRUE(ftp.connect(server.host(), server.port(), kUser.name, kUser.password));
    const net::FtpResult r = ftp.changeDir(QStringLiteral("slow"));
    EXPECT_FALSE(r.ok);
    // The error names the configured limit in milliseconds.
    EXPECT_TRUE(r.error.contains(QLatin1String("1200 ms"))) << r.error.toStdString();
    // Unlike the 550 refusal above, a response timeout ends the session, so the next command fails
    // as well.
    EXPECT_FALSE(ftp.isConnected());
    EXPECT_FALSE(ftp.changeDir(QStringLiteral("/")).ok);
}

} // namespace
