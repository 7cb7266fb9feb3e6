#pragma once

#include "platform/net/FtpClient.h"

#include <QLatin1String>
#include <QString>

#include <memory>

// The client's two accounts on the platform's FTP server, both on port 21.
inline constexpr QLatin1String kFtpPort {"21"};
inline constexpr QLatin1String kFtpWebUser {"web"}; // profile photos
inline constexpr QLatin1String kFtpWebPassword {"7plm9okn%TGB^YHU"};
inline constexpr QLatin1String kFtpQuestionUser {"question"}; // pictures attached to questions
inline constexpr QLatin1String kFtpQuestionPassword {"8ujm6yhn5tgb&PLK"};

// Uploads local files into folders of an FTP server. Every failure is written to "ftp.log"
// and reported as false. Used by the thread that created it.
class TFtpUpDown {
public:
    TFtpUpDown(const QString &host, const QString &port, const QString &userName, const QString &password,
        const net::FtpOptions &options = {});
    ~TFtpUpDown();
    TFtpUpDown(const TFtpUpDown &) = delete;
    TFtpUpDown &operator=(const TFtpUpDown &) = delete;

    // The program's fixed FTP server (fixed::ftpHost(), fixed::ftpPort()) with an account.
    static std::unique_ptr<TFtpUpDown> forFixedServer(const QString &userName, const QString &password);

    // Opens a session; false (and nothing changed) while one is open.
    bool ConnectFtp();

    // Connects, enters AFtpDir below "/" (creating missing levels one by one), stores the
    // local file there as FtpFileName and quits. True only when the file arrived in that
    // folder. An empty AFtpDir stores into "/".
    bool FtpPutFile(const QString &AFtpDir, const QString &ALocalFileName, const QString &FtpFileName);

private:
    bool enterDir(const QString &AFtpDir);
    bool putInSession(const QString &AFtpDir, const QString &ALocalFileName, const QString &FtpFileName);

    net::FtpClient FtpClient1;
    QString ftpHostName;
    QString ftpPort;
    QString ftpUserName;
    QString ftpPassWord;
};
