#pragma once

#include "client/core/Global.h"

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
    // kind, as a local date-time. An invalid QDateTime stands for the original's 0: the kind
    // has no table, the user has no rows or the newest date is empty.
    virtual QDateTime GetLocalSynDate(TSynType sType) = 0;
    virtual QDateTime GetLocalDownDate(TSynType sType) = 0;
    virtual bool UpdateLocalPwd(const QString &Pwd) = 0;
    virtual bool UpdateKejianPaperState(const QString &FileId) = 0;
    // Values kept base64-encoded (GBK bytes) in "SysParams.xml" beside the program.
    virtual QString GetParamValueFromXml(const QString &Section, const QString &Ident) = 0;
    virtual bool SetParamValueToXml(const QString &Section, const QString &Ident, const QString &AValue) = 0;
};

// The remote data service (sign-in, server time, refreshes from the platform).
class IRemoteCommon : public virtual ICommon {
};

// Created when the program starts, released when it ends.
extern std::shared_ptr<ICommon> g_Common;
extern std::shared_ptr<IRemoteCommon> g_RemoteCommon;

// Program start: creates the shared TCommon and TRemoteCommon (each reports a missing or
// unreadable database once and asks to terminate).
void initDataInterface();
// Program end: releases both services and forgets the token and the local user.
void finalizeDataInterface();
