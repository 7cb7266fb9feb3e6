#pragma once

#include "client/data/DataBase.h"

// The local data service on a connection of its own, or on a shared one (TDataBase).
class TCommon : public TDataBase, public virtual ICommon {
public:
    TCommon() = default;
    explicit TCommon(std::shared_ptr<db::Connection> shared) : TDataBase(std::move(shared)) { }

    QString GetParamValue(const QString &ParamKey) override;
    bool SetParamValue(const QString &ParamKey, const QString &ParamValue) override;
    QString getTypeName(int typeId, int id) override;
    int getAbilityID(int AbilityIndex, int subject) override;
    QString GetGradeName(int id) override;
    QString GetColumnName(int id) override;
    QString GetSubjectName(int id) override;
    QString GetVersionName(int id) override;
    std::optional<QStringList> GetVersionListInfo(int sub, int gra) override;
    int GetVersionValue(int sub, int gra, const QString &versions_VersionName) override;
    QString GetVersionNamebyValue(int sub, int gra, int version) override;
    std::optional<QStringList> GetAreaList() override;
    std::optional<QStringList> GetCityListbyArea(const QString &Area) override;
    bool LoadStudySet(AStudySet &Ass) override;
    QDateTime GetLocalSynDate(TSynType sType) override;
    QDateTime GetLocalDownDate(TSynType sType) override;
    bool UpdateLocalPwd(const QString &Pwd) override;
    bool UpdateKejianPaperState(const QString &FileId) override;
    QString GetParamValueFromXml(const QString &Section, const QString &Ident) override;
    bool SetParamValueToXml(const QString &Section, const QString &Ident, const QString &AValue) override;

private:
    std::optional<QStringList> firstColumnList(const QString &sql);
    QDateTime maxDate(const char *sqlTemplate);
};

// The statements of the newest stored publish date and download date of the student's items of
// a kind, as "MaxDate" ("%1": the student, quoted); null for a kind that stores none.
const char *localSynDateSql(TSynType sType);
const char *localDownDateSql(TSynType sType);
