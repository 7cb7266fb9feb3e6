#pragma once

#include "client/data/CommonService.h"

// The remote data service: the platform's services on top of the local one. One instance
// belongs to one thread at a time; it holds no state between calls but its connection.
class TRemoteCommon : public TCommon, public virtual IRemoteCommon {
public:
    TRemoteCommon() = default;
    explicit TRemoteCommon(std::shared_ptr<db::Connection> shared) : TCommon(std::move(shared)) { }

    QString PostData(const QString &url, const QString &str) override;
    bool DownloadHeadImg(const QString &AFileName) override;
    bool GetServerTime(QDateTime &ServerTime) override;
    // The same, asked at url (the caller has read its SysParams address already).
    bool GetServerTimeAt(const QString &url, QDateTime &ServerTime);
    int funLogin(const QString &UserID, const QString &password, bool isRememer) override;
    void GetTableInfo() override;
    int GetCoursewareVersions(const QString &UserID, const QString &password) override;
    int UpdatePassword(const QString &UserID, const QString &OldPassword, const QString &NewPassword) override;
    int UpdateStudySetInfo(const QString &UserID, const QString &password, const AStudySet &sSet) override;
    int UpdateUserInfo(const TUserInfo &AuserInfo, bool UpdatePhotoFlag) override;
};
