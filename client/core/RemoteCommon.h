#pragma once

#include "client/core/CommonService.h"

#include <QByteArray>

// The remote data service: the platform's services on top of the local one. One instance
// belongs to one thread at a time; it holds no state between calls but its connection.
class TRemoteCommon : public TCommon, public virtual IRemoteCommon {
public:
    TRemoteCommon() = default;

    QString PostData(const QString &url, const QString &str) override;
    bool DownloadHeadImg(const QString &AFileName) override;
    bool GetServerTime(QDateTime &ServerTime) override;
    int funLogin(const QString &UserID, const QString &password, bool isRememer) override;
    void GetTableInfo() override;
    int GetCoursewareVersions(const QString &UserID, const QString &password) override;
    int UpdatePassword(const QString &UserID, const QString &OldPassword, const QString &NewPassword) override;
    int UpdateStudySetInfo(const QString &UserID, const QString &password, const AStudySet &sSet) override;
    int UpdateUserInfo(const TUserInfo &AuserInfo, bool UpdatePhotoFlag) override;

    // The parts of the requests, exposed for the tests and the local test platform.

    // The raw body PostData sends: "Data=" + declaration + str without CR LF pairs, as
    // UTF-8, through UrlEncodeAnsi, then "&" and "+" as %26 and %2B so a form decoder on the
    // platform gives the document back unchanged.
    static QByteArray postDataBody(const QString &str);
    // The passport sign-in address; uid and pwd percent-encoded as UTF-8.
    static QString loginUrl(const QString &UserID, const QString &password);
    // Text for the content of an element of a request document: & < > escaped.
    static QString xmlText(const QString &value);
};
