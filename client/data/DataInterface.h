#pragma once

#include "client/data/Global.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace db {
class Recordset;
}

// Statements and result sets on the local database. Each implementing object has a
// connection of its own and is meant for one thread at a time.
class IDataBase {
public:
    virtual ~IDataBase() = default;

    virtual QString GetConnectionString() = 0;
    // Rows changed; -1 after the statement and the error were shown and the application
    // was asked to terminate.
    virtual int ExeSql(const QString &ASql) = 0;
    // The object's own result set, reused by its next call (read it before calling again);
    // nullptr after the error was shown and the application was asked to terminate.
    virtual db::Recordset *GetDataSet(const QString &ASql) = 0;
};

// The local data service: SysParams configuration, type-table names, textbook versions,
// areas, the study set and the local synchronisation dates.
class ICommon : public virtual IDataBase {
public:
    // Keys compare without case; a missing key reads as "" (there are no defaults).
    virtual QString GetParamValue(const QString &ParamKey) = 0;
    virtual bool SetParamValue(const QString &ParamKey, const QString &ParamValue) = 0;
    // Names from the data module's caches; "" / 0 when not found or without a data module.
    virtual QString getTypeName(int typeId, int id) = 0;
    virtual int getAbilityID(int AbilityIndex, int subject) = 0;
    virtual QString GetGradeName(int id) = 0;
    virtual QString GetColumnName(int id) = 0;
    virtual QString GetSubjectName(int id) = 0;
    virtual QString GetVersionName(int id) = 0;
    // "versions(VersionName)" texts; no list when there is no row.
    virtual std::optional<QStringList> GetVersionListInfo(int sub, int gra) = 0;
    virtual int GetVersionValue(int sub, int gra, const QString &versions_VersionName) = 0;
    virtual QString GetVersionNamebyValue(int sub, int gra, int version) = 0;
    virtual std::optional<QStringList> GetAreaList() = 0;
    virtual std::optional<QStringList> GetCityListbyArea(const QString &Area) = 0;
    // Appends the current user's rows to Ass; false when the query failed.
    virtual bool LoadStudySet(AStudySet &Ass) = 0;
    // The newest publication (sync) or download date of the current user's items of a
    // kind, as a local date-time. An invalid QDateTime is the stored "no date" (day 0, which
    // requests carry as 1899-12-30 00:00:00): the kind has no table, the user has no rows or
    // the newest date is empty.
    virtual QDateTime GetLocalSynDate(TSynType sType) = 0;
    virtual QDateTime GetLocalDownDate(TSynType sType) = 0;
    virtual bool UpdateLocalPwd(const QString &Pwd) = 0;
    virtual bool UpdateKejianPaperState(const QString &FileId) = 0;
    // Values kept base64-encoded (GBK bytes) in "SysParams.xml" beside the program.
    virtual QString GetParamValueFromXml(const QString &Section, const QString &Ident) = 0;
    virtual bool SetParamValueToXml(const QString &Section, const QString &Ident, const QString &AValue) = 0;
};

// The remote data service: the platform's side of the data layer. No operation throws; each
// failure comes back as its result value.
class IRemoteCommon : public virtual ICommon {
public:
    // Form post of the XML document str (field "Data", after the XML declaration) to url;
    // the reply body, or "" when the post failed ("error.log").
    virtual QString PostData(const QString &url, const QString &str) = 0;
    // Fetches the photo AFileName from the "UrlGetHeadImage" address into
    // "pic\" + g_CurUserId + its extension; false when nothing was stored.
    virtual bool DownloadHeadImg(const QString &AFileName) = 0;
    // The platform's clock; ServerTime is left alone on false.
    virtual bool GetServerTime(QDateTime &ServerTime) = 0;
    // The passport sign-in: 0 signed in (user row, SysParams and globals written); 1 no
    // usable answer; -5 not a student account; 3 the user row could not be written (the
    // previous row stays); any other value is the passport's status (-2 wrong name or
    // password, -3 frozen, -4 not activated).
    virtual int funLogin(const QString &UserID, const QString &password, bool isRememer) = 0;
    // Replaces TypeTable with the platform's and reopens the data module's cache; a failed
    // refresh, or a reply without one complete row, leaves the table as it was.
    virtual void GetTableInfo() = 0;
    // Textbook versions: 0 refreshed; 1 the service failed, refused or listed no complete
    // version (the table unchanged); 2 the local table could not be replaced (rolled back,
    // unchanged).
    virtual int GetCoursewareVersions(const QString &UserID, const QString &password) = 0;
    // 0 accepted; 1 the call failed or the service refused.
    virtual int UpdatePassword(const QString &UserID, const QString &OldPassword, const QString &NewPassword) = 0;
    // The identity comes from g_UserInfo and g_CurUserId; UserID and password are unused.
    // 0 accepted; 1 the call failed or was refused; 2 the local rows could not be written
    // (nothing was sent).
    virtual int UpdateStudySetInfo(const QString &UserID, const QString &password, const AStudySet &sSet) = 0;
    // The profile (and with UpdatePhotoFlag the new photo at AuserInfo.g_ImgName): 0
    // accepted; 1 the call failed or was refused; 2 the local row could not be written;
    // 3 the photo upload failed.
    virtual int UpdateUserInfo(const TUserInfo &AuserInfo, bool UpdatePhotoFlag) = 0;
};

// Created when the program starts (initDataInterface, where the program is put together:
// client/shell/Entry.h), released when it ends.
extern std::shared_ptr<ICommon> g_Common;
extern std::shared_ptr<IRemoteCommon> g_RemoteCommon;

// Program end: releases both services and forgets the token, the local user and the
// database refusals logged.
void finalizeDataInterface();
