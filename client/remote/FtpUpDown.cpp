/*
 * Uploads local files to an FTP server, one session per file. FtpPutFile connects, moves to "/",
 * enters or creates the target folder level by level, stores the file and always quits the session
 * it opened. The host, the port as text and the account are fixed at construction. Every failure
 * is written through WriteLog to "ftp.log" and returned as false.
 */
#include "client/remote/FtpUpDown.h"

#include "client/data/Common.h"
#include "client/remote/FixedSettings.h"

#include <QStringList>

namespace {

const QString kFtpLog = QStringLiteral("ftp.log");

void ftpLog(const QString &text)
{
    WriteLog(kFtpLog, QString(), text);
}

} // namespace

TFtpUpDown::TFtpUpDown(const QString &host, const QString &port, const QString &userName, const QString &password,
    const net::FtpOptions &options)
    : FtpClient1(options), ftpHostName(host), ftpPort(port), ftpUserName(userName), ftpPassWord(password)
{
}

TFtpUpDown::~TFtpUpDown() = default;

std::unique_ptr<TFtpUpDown> TFtpUpDown::forFixedServer(const QString &userName, const QString &password)
{
    // The port is passed as text; ConnectFtp trims it and parses it, so text that is no number
    // becomes port 0.
    return std::make_unique<TFtpUpDown>(fixed::ftpHost(), QString::number(fixed::ftpPort()), userName, password);
}

bool TFtpUpDown::ConnectFtp()
{
    // A session that is already open is left alone, and FtpPutFile then returns false without
    // storing or quitting.
    if (FtpClient1.isConnected())
        return false;
    const net::FtpResult r = FtpClient1.connect(ftpHostName, ftpPort.trimmed().toInt(), ftpUserName, ftpPassWord);
    if (!r) {
        ftpLog(QStringLiteral("连接FTP服务器失败，请检查！") + r.error);
        return false;
    }
    return true;
}

bool TFtpUpDown::FtpPutFile(const QString &AFtpDir, const QString &ALocalFileName, const QString &FtpFileName)
{
    if (!ConnectFtp())
        return false;
    const bool result = putInSession(AFtpDir, ALocalFileName, FtpFileName);
    // Runs whatever the upload returned, so every connection FtpPutFile opened is closed.
    FtpClient1.quit();
    return result;
}

bool TFtpUpDown::putInSession(const QString &AFtpDir, const QString &ALocalFileName, const QString &FtpFileName)
{
    // Each upload starts at the root, so AFtpDir is taken below "/" whatever folder the server
    // opens the login in.
    if (!FtpClient1.changeDir(QStringLiteral("/"))) {
        ftpLog(QStringLiteral("进入/目录失败！"));
        return false;
    }
    if (!AFtpDir.isEmpty() && !enterDir(AFtpDir))
        return false;
    if (!FtpClient1.storeFile(ALocalFileName, FtpFileName)) {
        FtpClient1.printWorkingDir();
        ftpLog(QStringLiteral("上传文件失败！") + FtpFileName + QLatin1Char(':') + ALocalFileName);
        return false;
    }
    return true;
}

// Called in "/". A file must never land anywhere but in AFtpDir, so a folder that cannot be
// entered ends the upload.
bool TFtpUpDown::enterDir(const QString &AFtpDir)
{
    if (FtpClient1.changeDir(AFtpDir))
        return true;
    // Servers make one level per MKD, so missing parents come first, shallowest first. Paths
    // are absolute because checking a parent moves the working directory.
    const QStringList levels = AFtpDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Example: "a/b/c" gives levels a, b, c. The loop enters or makes "/a" and then "/a/b", and
    // "/a/b/c" is made and entered after it. A single-level folder skips the loop.
    const QString target = AFtpDir.startsWith(QLatin1Char('/')) ? AFtpDir : QLatin1Char('/') + AFtpDir;
    QString parent;
    for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
        parent += QLatin1Char('/') + levels[i];
        // A parent that can be entered is left as it is; only a missing one is made.
        if (!FtpClient1.changeDir(parent) && !FtpClient1.makeDir(parent)) {
            ftpLog(QStringLiteral("创建FTP目录失败") + AFtpDir);
            return false;
        }
    }
    if (!FtpClient1.makeDir(target)) {
        ftpLog(QStringLiteral("创建FTP目录失败") + AFtpDir);
        return false;
    }
    if (!FtpClient1.changeDir(target)) {
        ftpLog(QStringLiteral("进入ftp目录失败") + AFtpDir);
        return false;
    }
    return true;
}
