/*
 * Uploads files with TFtpUpDown to a local FtpServer started for each test, then checks three
 * things: the bytes that land in the server's folder, the exact commands the server recorded, and
 * the records written to log/ftp.log in a TempProgramDir. The helpers ftpLog and sessionCommands
 * turn the raw log and command list into lists that can be compared, dropping record titles and
 * the login and transfer set-up that libcurl sends by itself. Each test builds a new TFtpUpDown,
 * calls FtpPutFile or ConnectFtp and compares the results. Tests with several cases delete the log
 * between cases, so each case sees only its own record.
 */
#include "client/remote/FtpUpDown.h"
#include "platform/base/Ansi.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TempProgramDir.h"
#include "tests/support/TestPlatform.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Readable failures for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using testing_support::FtpServer;
using testing_support::TempProgramDir;

const QString kQuestionPassword = QString(kFtpQuestionPassword);

// Builds the account the tests log in as: perm is the server's permission string for the whole
// account, and dirPerm overrides it per folder, as the "cannot be entered" case does by giving
// "up" only "lm"; the shorter "elr" serves below as the read-only account.
FtpServer::User questionAccount(const QString &perm = QStringLiteral("elradfmw"), QMap<QString, QString> dirPerm = {})
{
    return {.name = kFtpQuestionUser, .password = kQuestionPassword, .home = {}, .perm = perm, .dirPerm = dirPerm};
}

// The texts of the records in "log/ftp.log"; every record carries an empty title.
QStringList ftpLog(const TempProgramDir &dir)
{
    // The file is read as ANSI bytes and split on CRLF, and records come as pairs of lines, a
    // title then a text; the empty piece after the last CRLF makes the count odd and the i + 1 <
    // size bound drops it, so four lines plus one empty piece give two texts.
    const QStringList lines = base::fromAnsi(dir.readFile(QStringLiteral("log/ftp.log"))).split(QStringLiteral("\r\n"));
    QStringList texts;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        // A title with any other ending fails the current test, but its text is still collected so
        // the caller's own checks still run.
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral(":********:"))) << lines[i].toStdString();
        texts << lines[i + 1];
    }
    return texts;
}

// What the session sent after libcurl's login (USER, PASS and its own PWD), without the
// transfer set-up (TYPE, EPSV, PASV).
QStringList sessionCommands(const FtpServer &server)
{
    QStringList all = server.commands();
    // The first PWD is the one libcurl sends after logging in, so everything before it is login
    // traffic; if no PWD was recorded, indexOf gives -1 and the loopPwd >= 0 guard returns an
    // empty list, so a session that never logged in compares as no commands.
    const qsizetype loginPwd = all.indexOf(QStringLiteral("PWD"));
    QStringList out;
    for (qsizetype i = loginPwd + 1; loginPwd >= 0 && i < all.size(); ++i) {
        // Only the word before the first space decides the filtering, so "TYPE I" is dropped while
        // "CWD /up" keeps its argument.
        const QString verb = all[i].section(QLatin1Char(' '), 0, 0);
        if (verb != QLatin1String("TYPE") && verb != QLatin1String("EPSV") && verb != QLatin1String("PASV"))
            out << all[i];
    }
    return out;
}

class FtpUpDownTest : public ::testing::Test {
protected:
    // Each test gets its own program folder with a log directory and no database, so log/ftp.log
    // does not exist until something writes a record.
    TempProgramDir dir {{.withDatabase = false, .withLog = true}};

    // Writes bytes under name in the program folder and returns the full path; reusing a name
    // overwrites the earlier file, which the loops over several cases rely on.
    QString localFile(const QByteArray &bytes, const QString &name = QStringLiteral("pic.jpg"))
    {
        dir.writeFile(name, bytes);
        return dir.file(name);
    }
    static QByteArray serverFile(const FtpServer &server, const QString &relative)
    {
        QFile f(server.path(relative));
        // A missing or unreadable file gives the marker text "<missing>" instead of empty bytes,
        // so a test that expects empty content cannot pass by accident.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(FtpUpDownTest, ExistingFolderIsEnteredWithoutMakingIt)
{
    FtpServer server({questionAccount()});
    ASSERT_TRUE(server.isRunning());
    // The whole path is made beforehand, so the second CWD succeeds and no MKD is expected.
    QDir(server.root()).mkpath(QStringLiteral("web/files/question/yz_7"));

    TFtpUpDown ftp(server.host(), QString::number(server.port()), kFtpQuestionUser, kQuestionPassword);
    EXPECT_TRUE(
        ftp.FtpPutFile(QStringLiteral("/web/files/question/yz_7"), localFile("jpeg"), QStringLiteral("q1.jpg")));

    EXPECT_EQ(serverFile(server, QStringLiteral("web/files/question/yz_7/q1.jpg")), QByteArray("jpeg"));
    // The upload first returns to "/" and then enters the absolute path; when that CWD succeeds it
    // goes straight to STOR.
    EXPECT_EQ(sessionCommands(server), QStringList({"CWD /", "CWD /web/files/question/yz_7", "STOR q1.jpg", "QUIT"}));
    // A single CONNECT shows that the whole upload used one connection.
    EXPECT_EQ(server.commands().count(QStringLiteral("CONNECT")), 1);
    EXPECT_TRUE(ftpLog(dir).isEmpty());
}

TEST_F(FtpUpDownTest, MissingFoldersAreMadeLevelByLevel)
{
    // The expected lists show what happens after the full path fails to open: each level except
    // the last is tried with CWD and made with MKD when that fails, and the last level is only
    // made, then entered. For "a/b/c" with nothing on the server: CWD /a fails, MKD /a; CWD /a/b
    // fails, MKD /a/b; MKD /a/b/c; CWD /a/b/c.
    struct Case {
        const char *existing; // made on the server beforehand ("" for none)
        const char *ftpDir;
        QStringList commands;
        const char *stored;
    } cases[] = {
        {"web", "/web/yz_1",
            {"CWD /", "CWD /web/yz_1", "CWD /web", "MKD /web/yz_1", "CWD /web/yz_1", "STOR q.jpg", "QUIT"},
            "web/yz_1/q.jpg"},
        {"", "a/b/c",
            {"CWD /", "CWD a/b/c", "CWD /a", "MKD /a", "CWD /a/b", "MKD /a/b", "MKD /a/b/c", "CWD /a/b/c", "STOR q.jpg",
                "QUIT"},
            "a/b/c/q.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ftpDir);
        // Each case gets its own server, so its command list starts empty, while the program
        // folder and its log are shared by all cases for the check after the loop.
        FtpServer server({questionAccount()});
        ASSERT_TRUE(server.isRunning());
        // An empty existing text means no folder is made first, so every level is missing.
        if (*c.existing)
            QDir(server.root()).mkpath(QString::fromUtf8(c.existing));
        TFtpUpDown ftp(server.host(), QString::number(server.port()), kFtpQuestionUser, kQuestionPassword);
        EXPECT_TRUE(ftp.FtpPutFile(QString::fromUtf8(c.ftpDir), localFile("x"), QStringLiteral("q.jpg")));
        EXPECT_EQ(serverFile(server, QString::fromUtf8(c.stored)), QByteArray("x"));
        EXPECT_EQ(sessionCommands(server), c.commands);
    }
    EXPECT_TRUE(ftpLog(dir).isEmpty());
}

// Each refused step ends the session with QUIT as the only command after it and writes exactly one
// log record, and the file appears neither in the root nor in the target folder.
TEST_F(FtpUpDownTest, RefusedStepsEndTheUploadWithFalseAndTheirRecord)
{
    struct Case {
        const char *name;
        FtpServer::User user;
        const char *existing;
        QString logText; // %1: the local file
        QStringList commands;
    } cases[] = {
        // A read-only account cannot make the folder.
        {"folder cannot be made", questionAccount(QStringLiteral("elr")), "", QStringLiteral("创建FTP目录失败/up"),
            {"CWD /", "CWD /up", "MKD /up", "QUIT"}},
        // Made, but cannot be entered: the file must not go into "/" instead.
        {"folder cannot be entered", questionAccount(QStringLiteral("elradfmw"), {{"up", "lm"}}), "",
            QStringLiteral("进入ftp目录失败/up"), {"CWD /", "CWD /up", "MKD /up", "CWD /up", "QUIT"}},
        // The folder exists but the account may not write: the working folder is asked for.
        {"file cannot be stored", questionAccount(QStringLiteral("elr")), "up",
            QStringLiteral("上传文件失败！q.jpg:%1"), {"CWD /", "CWD /up", "STOR q.jpg", "PWD", "QUIT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is deleted so that each case's single record is counted on its own.
        QFile::remove(dir.file(QStringLiteral("log/ftp.log")));
        FtpServer server({c.user});
        ASSERT_TRUE(server.isRunning());
        if (*c.existing)
            QDir(server.root()).mkpath(QString::fromUtf8(c.existing));
        const QString local = localFile("x");
        TFtpUpDown ftp(server.host(), QString::number(server.port()), kFtpQuestionUser, kQuestionPassword);

        EXPECT_FALSE(ftp.FtpPutFile(QStringLiteral("/up"), local, QStringLiteral("q.jpg")));

        EXPECT_EQ(sessionCommands(server), c.commands);
        const QStringList log = ftpLog(dir);
        ASSERT_EQ(log.size(), 1);
        // Only the store failure's text names the local file, so the placeholder is filled with
        // this case's path when the text has one.
        EXPECT_EQ(log[0], c.logText.contains(QLatin1String("%1")) ? c.logText.arg(local) : c.logText);
        EXPECT_FALSE(QFile::exists(server.path(QStringLiteral("q.jpg"))));
        EXPECT_FALSE(QFile::exists(server.path(QStringLiteral("up/q.jpg"))));
    }
}

// A wrong password and a port with nothing listening must both end in false with a single
// connect-failure record, and no file reaches the server.
TEST_F(FtpUpDownTest, ConnectFailuresGiveFalseAndOneRecord)
{
    FtpServer server({questionAccount()});
    ASSERT_TRUE(server.isRunning());
    const QString local = localFile("x");
    struct Case {
        const char *name;
        int port;
        QString password;
    } cases[] = {
        {"refused login", server.port(), QStringLiteral("wrong")},
        {"closed port", testing_support::unusedLocalPort(), kQuestionPassword},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.file(QStringLiteral("log/ftp.log")));
        TFtpUpDown ftp(server.host(), QString::number(c.port), kFtpQuestionUser, c.password);
        EXPECT_FALSE(ftp.FtpPutFile(QStringLiteral("/"), local, QStringLiteral("q.jpg")));
        const QStringList log = ftpLog(dir);
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("连接FTP服务器失败，请检查！"))) << log[0].toStdString();
        EXPECT_GT(log[0].size(), QStringLiteral("连接FTP服务器失败，请检查！").size()); // with the reason
        // The password must not appear in the record, even though the reason for the failure is
        // appended to it.
        EXPECT_FALSE(log[0].contains(c.password)) << log[0].toStdString();
    }
    // The refused login sent nothing after PASS, not even QUIT.
    EXPECT_EQ(server.commands(), QStringList({"CONNECT", "USER question", "PASS ***"}));
    EXPECT_FALSE(QFile::exists(server.path(QStringLiteral("q.jpg"))));
}

// The payload is 1024 rounds of all 256 byte values, each round shifted by one, followed by CR LF
// LF CR, which makes 262,148 bytes; an exact match on the server shows the transfer changed no
// line endings and no other bytes.
TEST_F(FtpUpDownTest, EveryByteArrivesUnchanged)
{
    // The photo account's password holds "%" and "^", which must not be read as URL escapes.
    FtpServer server({{.name = kFtpWebUser, .password = QString(kFtpWebPassword)}});
    ASSERT_TRUE(server.isRunning());
    QByteArray bytes;
    for (int round = 0; round < 1024; ++round) // every byte value, CR LF pairs and a lone LF among them
        for (int b = 0; b < 256; ++b)
            bytes.append(char((b + round) & 0xFF));
    bytes.append("\r\n\n\r");

    TFtpUpDown ftp(server.host(), QString::number(server.port()), kFtpWebUser, QString(kFtpWebPassword));
    EXPECT_TRUE(ftp.FtpPutFile(QStringLiteral("/Web/www/Content/ImageFace"),
        localFile(bytes, QStringLiteral("face.png")), QStringLiteral("yz_5.png")));
    EXPECT_EQ(serverFile(server, QStringLiteral("Web/www/Content/ImageFace/yz_5.png")), bytes);
}

TEST_F(FtpUpDownTest, EachPutIsASessionOfItsOwn)
{
    FtpServer server({questionAccount()});
    ASSERT_TRUE(server.isRunning());
    {
        TFtpUpDown ftp(server.host(), QString::number(server.port()), kFtpQuestionUser, kQuestionPassword);
        EXPECT_TRUE(ftp.ConnectFtp());
        // A second ConnectFtp on an object that is already connected returns false and opens no
        // second connection.
        EXPECT_FALSE(ftp.ConnectFtp()); // already connected: nothing changes
        EXPECT_EQ(server.commands().count(QStringLiteral("CONNECT")), 1);
    }
    TFtpUpDown ftp(server.host(), QString::number(server.port()), kFtpQuestionUser, kQuestionPassword);
    EXPECT_TRUE(ftp.FtpPutFile(QStringLiteral("/"), localFile("1"), QStringLiteral("one.jpg")));
    EXPECT_TRUE(ftp.FtpPutFile(QStringLiteral("/"), localFile("2"), QStringLiteral("two.jpg")));
    EXPECT_EQ(serverFile(server, QStringLiteral("one.jpg")), QByteArray("1"));
    EXPECT_EQ(serverFile(server, QStringLiteral("two.jpg")), QByteArray("2"));
    // One CONNECT from the scoped object plus one for each put gives 3; the three QUITs show that
    // the scoped object ended its session when it went out of scope and that each put ended its
    // own.
    EXPECT_EQ(server.commands().count(QStringLiteral("CONNECT")), 3);
    EXPECT_EQ(server.commands().count(QStringLiteral("QUIT")), 3);
}

TEST_F(FtpUpDownTest, TheFixedServerCanBeMovedToATestServer)
{
    FtpServer server({questionAccount()});
    ASSERT_TRUE(server.isRunning());
    // forFixedServer is pointed at the local server through an environment variable holding
    // host:port, and the variable is removed before the file check so that later tests see the
    // default.
    qputenv("CORVELLO_FTP", QStringLiteral("%1:%2").arg(server.host()).arg(server.port()).toUtf8());
    const auto ftp = TFtpUpDown::forFixedServer(kFtpQuestionUser, kQuestionPassword);
    EXPECT_TRUE(ftp->FtpPutFile(QStringLiteral("/"), localFile("x"), QStringLiteral("q.jpg")));
    qunsetenv("CORVELLO_FTP");
    EXPECT_EQ(serverFile(server, QStringLiteral("q.jpg")), QByteArray("x"));
}

TEST_F(FtpUpDownTest, AConnectionLostBeforeStoringIsNotReopened)
{
    // The server hangs up right after the folder is entered; logging in again would start in
    // "/" and put the file there.
    FtpServer server({questionAccount()}, {.closeAfterCwd = QStringLiteral("drop")});
    ASSERT_TRUE(server.isRunning());
    QDir(server.root()).mkpath(QStringLiteral("drop"));
    TFtpUpDown ftp(server.host(), QString::number(server.port()), kFtpQuestionUser, kQuestionPassword);

    EXPECT_FALSE(ftp.FtpPutFile(QStringLiteral("/drop"), localFile("x"), QStringLiteral("q.jpg")));

    EXPECT_EQ(server.commands().count(QStringLiteral("CONNECT")), 1);
    EXPECT_FALSE(QFile::exists(server.path(QStringLiteral("q.jpg"))));
    EXPECT_FALSE(QFile::exists(server.path(QStringLiteral("drop/q.jpg"))));
    // Only the first seven characters, the fixed start of the store-failure record, are compared,
    // because the rest holds the file name and the local path.
    EXPECT_EQ(ftpLog(dir).value(0).left(7), QStringLiteral("上传文件失败！"));
}

} // namespace
