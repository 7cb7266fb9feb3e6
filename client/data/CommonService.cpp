/*
 * Answers the client's settings and lookups from the local database and from a SysParams.xml file
 * in the program folder. Database queries run under FLock through GetDataSet, and each method
 * reads the first row or the first column of the result. Type-name and ability lookups instead
 * search the data module's cached recordsets under its con1 lock, and give empty or 0 when that
 * module or cache is not open. Writes go through ExeSql with named parameters and report success
 * only when a row changed. XML settings live as SysParams/Section/Ident elements whose text is
 * base64 of the ANSI bytes; each set loads the whole file and rewrites it.
 */
#include "client/data/CommonService.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "platform/base/Ansi.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/TextTrim.h"
#include "platform/db/SqlText.h"

#include <QFileInfo>
#include <QSaveFile>
#include <pugixml.hpp>
#include <sstream>

namespace {

// --- SysParams.xml -------------------------------------------------------------------

QString xmlPath()
{
    return base::programPath(QStringLiteral("SysParams.xml"));
}

// MIME base64 of the GBK bytes: lines of at most 76 characters separated by CR LF.
QByteArray encodeValue(const QString &value)
{
    // Empty input gives empty text, which GetParamValueFromXml reads back as no value, so storing
    // "" and reading it back yields an empty QString.
    if (value.isEmpty())
        return {};
    const QByteArray b64 = base::toAnsi(value).toBase64();
    QByteArray out;
    // For example, 100 base64 characters become 76 characters, then CR LF, then the remaining 24.
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            out += "\r\n";
        out += b64.mid(i, 76);
    }
    return out;
}

QString decodeValue(const char *text)
{
    // Line breaks (whatever the XML reader made of them) are skipped by the decoder.
    return base::fromAnsi(QByteArray::fromBase64(QByteArray(text)));
}

// Section and identifier become element names; a name that is no XML name would make the
// file unreadable and lose every other value with it.
bool isXmlName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // Every character at or above 0x80 counts as a name start, so non-ASCII letters pass in
        // any position. "2nd" fails on its first character, while "a-1" passes.
        const bool start = c.isLetter() || c == '_' || c.unicode() >= 0x80;
        const bool rest = start || c.isDigit() || c == '-' || c == '.';
        if (!(i == 0 ? start : rest))
            return false;
    }
    // XML reserves names beginning with "xml" in any case, so "XmlCfg" is refused even though each
    // of its characters passes.
    return !name.startsWith(QStringLiteral("xml"), Qt::CaseInsensitive);
}

bool loadXml(pugi::xml_document &doc)
{
    QFile f(xmlPath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    // The parse result converts to true only on success. A damaged file therefore looks the same
    // to callers as a missing one.
    return doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void newXml(pugi::xml_document &doc)
{
    // The reset drops anything a failed parse left behind before the fresh root is built, so a
    // damaged file's old values are lost on the next save.
    doc.reset();
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    doc.append_child("SysParams");
}

bool saveXml(const pugi::xml_document &doc)
{
    std::ostringstream os;
    // The stored values are base64 text, so the UTF-8 encoding only matters for the element names.
    doc.save(os, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string text = os.str();
    // Through a temporary file, so a crash never leaves half a configuration.
    QSaveFile f(xmlPath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.data(), static_cast<qint64>(text.size()));
    // Only commit puts the new file in place of the old one. If a write fails, commit returns
    // false and the old file stays.
    return f.commit();
}

} // namespace

QString TCommon::GetParamValue(const QString &ParamKey)
{
    // The lock stays held from the query until the field is read, so both the query and the use of
    // its result are covered.
    QMutexLocker lock(&FLock);
    db::Recordset *rs
        = GetDataSet(QStringLiteral("select * from SysParams where ParamKey = '%1'").arg(db::sqlEscaped(ParamKey)));
    if (!rs || rs->isEmpty())
        return {};
    rs->first();
    // Trailing blanks of the stored value are dropped; leading ones are kept.
    return base::trimRightBlanks(rs->field(QStringLiteral("ParamValue")).asString());
}

bool TCommon::SetParamValue(const QString &ParamKey, const QString &ParamValue)
{
    QMutexLocker lock(&FLock);
    db::Recordset *rs
        = GetDataSet(QStringLiteral("select * from SysParams where ParamKey = '%1'").arg(db::sqlEscaped(ParamKey)));
    if (!rs)
        return false;
    // An existing key is updated and a new key inserted; both statements bind the same two
    // parameters by name.
    const QString sql = rs->isEmpty()
        ? QStringLiteral("insert into SysParams(ParamKey,ParamValue) values(:key, :value)")
        : QStringLiteral("update SysParams set ParamValue=:value where ParamKey=:key");
    // Returns false when the statement fails or changes no row.
    return ExeSql(sql, {{QStringLiteral("key"), ParamKey}, {QStringLiteral("value"), ParamValue}}) > 0;
}

QString TCommon::getTypeName(int typeId, int id)
{
    if (!frmDM)
        return {};
    // The cache is reopened on con1 by the type-table refresh of the sign-in thread.
    QMutexLocker lock(&frmDM->con1Lock());
    db::Recordset &q = frmDM->qryPub;
    // The cache is searched by the pair (type, id); a cache that is closed or has no such row
    // gives an empty name.
    if (!q.isOpen() || !q.locate({QStringLiteral("type"), QStringLiteral("id")}, {typeId, id}))
        return {};
    return q.field(QStringLiteral("name")).asString();
}

int TCommon::getAbilityID(int AbilityIndex, int subject)
{
    if (!frmDM)
        return 0;
    QMutexLocker lock(&frmDM->con1Lock());
    db::Recordset &q = frmDM->qryPub2;
    if (!q.isOpen() || !q.locate({QStringLiteral("AbilityIndex"), QStringLiteral("Subject")}, {AbilityIndex, subject}))
        return 0;
    return q.field(QStringLiteral("AbilityID")).asInteger();
}

QString TCommon::GetGradeName(int id)
{
    // Grades 1–14 are type 1, columns 1–12 are type 3 and subjects 1–9 are type 2. An id outside
    // its range returns empty without touching the cache.
    return id >= 1 && id <= 14 ? getTypeName(1, id) : QString();
}

QString TCommon::GetColumnName(int id)
{
    return id >= 1 && id <= 12 ? getTypeName(3, id) : QString();
}

QString TCommon::GetSubjectName(int id)
{
    return id >= 1 && id <= 9 ? getTypeName(2, id) : QString();
}

QString TCommon::GetVersionName(int id)
{
    // An id of 0 or below gives the fixed text rather than a type-4 lookup.
    return id <= 0 ? QStringLiteral("不区分") : getTypeName(4, id);
}

std::optional<QStringList> TCommon::firstColumnList(const QString &sql)
{
    QMutexLocker lock(&FLock);
    db::Recordset *rs = GetDataSet(sql);
    // An empty result and a failed query both give nullopt, so a returned list is never empty.
    if (!rs || rs->isEmpty())
        return std::nullopt;
    QStringList list;
    for (rs->first(); !rs->eof(); rs->next())
        list << rs->field(0).asString();
    return list;
}

std::optional<QStringList> TCommon::GetVersionListInfo(int sub, int gra)
{
    // Each entry reads "versions(VersionName)", the same form GetVersionValue matches against.
    return firstColumnList(QStringLiteral(
        "select versions||'('||VersionName||')' as sret from CoursewareVersions where Subject=%1 and Grade=%2")
                               .arg(sub)
                               .arg(gra));
}

int TCommon::GetVersionValue(int sub, int gra, const QString &versions_VersionName)
{
    QMutexLocker lock(&FLock);
    db::Recordset *rs = GetDataSet(QStringLiteral("select VersionValue from CoursewareVersions where grade=%1 and "
                                                  "subject=%2 and versions||'('||versionName||')' = %3 ")
                                       .arg(gra)
                                       .arg(sub)
                                       .arg(db::sqlQuoted(versions_VersionName)));
    // -1 means no match. GetVersionNamebyValue maps -1 to its fixed text, so an unmatched name
    // survives a round trip.
    if (!rs || rs->isEmpty())
        return -1;
    rs->first();
    return rs->field(QStringLiteral("VersionValue")).asInteger();
}

QString TCommon::GetVersionNamebyValue(int sub, int gra, int version)
{
    // -1 and any value with no matching row both give the same fixed text.
    if (version == -1)
        return QStringLiteral("不接收");
    QMutexLocker lock(&FLock);
    db::Recordset *rs
        = GetDataSet(QStringLiteral("select versions||'('||versionName||')' as sret from CoursewareVersions where "
                                    "grade=%1 and subject=%2 and VersionValue=%3")
                         .arg(gra)
                         .arg(sub)
                         .arg(version));
    if (!rs || rs->isEmpty())
        return QStringLiteral("不接收");
    rs->first();
    return rs->field(QStringLiteral("sret")).asString();
}

std::optional<QStringList> TCommon::GetAreaList()
{
    return firstColumnList(QStringLiteral("select AreaName from AreaCity where ParentId=0"));
}

std::optional<QStringList> TCommon::GetCityListbyArea(const QString &Area)
{
    // The area is matched as a substring among top-level entries, so "A" selects every province
    // whose name contains "A", and the cities of all of them are returned.
    return firstColumnList(QStringLiteral("select AreaName from AreaCity where ParentId in (select AreaId from "
                                          "AreaCity where ParentId=0 and AreaName like %1)")
                               .arg(db::sqlQuoted('%' + Area + '%')));
}

bool TCommon::LoadStudySet(AStudySet &Ass)
{
    QMutexLocker lock(&FLock);
    db::Recordset *rs = GetDataSet(
        QStringLiteral("select * from UserCoursewares where UserId=%1").arg(db::sqlQuoted(g_CurUserId.get())));
    // Ass is appended to, not cleared. A student with no rows returns true and adds nothing, and
    // every added entry is marked valid.
    if (!rs)
        return false;
    for (rs->first(); !rs->eof(); rs->next()) {
        TStudySet s;
        s.Grade = rs->field(QStringLiteral("Grade")).asInteger();
        s.Subject = rs->field(QStringLiteral("Subject")).asInteger();
        s.Version = rs->field(QStringLiteral("Version")).asInteger();
        s.IsValid = 1;
        Ass.append(s);
    }
    return true;
}

// The statements name "is not null", which max() ignores anyway: it lets them read the newest
// date from the partial index of set dates instead of reading through the student's rows.
QDateTime TCommon::maxDate(const char *sqlTemplate)
{
    // A kind with no statement returns an invalid QDateTime without querying.
    if (!sqlTemplate)
        return {};
    QMutexLocker lock(&FLock);
    // %1 becomes the current user's id, quoted.
    db::Recordset *rs = GetDataSet(QString::fromLatin1(sqlTemplate).arg(db::sqlQuoted(g_CurUserId.get())));
    if (!rs || rs->isEmpty())
        return {};
    rs->first();
    // max() of a day-number column comes back as a number; 0 and NULL mean "none".
    return rs->field(QStringLiteral("MaxDate")).asDateTime();
}

// STTestResult and STUnknown have no statement here, so their dates are always invalid.
const char *localSynDateSql(TSynType sType)
{
    switch (sType) {
    case STKejian:
        return "select max(PublishDate) as MaxDate  from CswFiles where userid=%1 and PublishDate is not null";
    case STPaper:
        return "select max(PublishDate) as MaxDate  from Papers where userid=%1 and PublishDate is not null";
    case STHomework:
        return "select max(PublishDate) as MaxDate  from Homework where userid=%1 and PublishDate is not null";
    case STTeacherReply:
        return "select max(AnswerDate) as MaxDate  from Questions where userid=%1 and AnswerDate is not null";
    case STReCommandReading:
        return "select max(PublishDate) as MaxDate  from RecommandReading where userid=%1 and PublishDate is not null";
    case STClassNotice:
        return "select max(PublishDate) as MaxDate  from ClassNotice where userid=%1 and PublishDate is not null";
    case STTestResult:
    case STUnknown:
        break;
    }
    return nullptr;
}

// Teacher replies have an answer date but no download date, so STTeacherReply joins the kinds
// without a statement here.
const char *localDownDateSql(TSynType sType)
{
    switch (sType) {
    case STKejian:
        return "select max(FTPDownDate) as MaxDate  from CswFiles where userid=%1 and FTPDownDate is not null";
    case STPaper:
        return "select max(FTPDownDate) as MaxDate  from Papers where userid=%1 and FTPDownDate is not null";
    case STHomework:
        return "select max(FTPDownDate) as MaxDate  from Homework where userid=%1 and FTPDownDate is not null";
    case STReCommandReading:
        return "select max(FTPDownDate) as MaxDate  from RecommandReading where userid=%1 and FTPDownDate is not null";
    case STClassNotice:
        return "select max(FTPDownDate) as MaxDate  from ClassNotice where userid=%1 and FTPDownDate is not null";
    case STTeacherReply:
    case STTestResult:
    case STUnknown:
        break;
    }
    return nullptr;
}

QDateTime TCommon::GetLocalSynDate(TSynType sType)
{
    return maxDate(localSynDateSql(sType));
}

QDateTime TCommon::GetLocalDownDate(TSynType sType)
{
    return maxDate(localDownDateSql(sType));
}

bool TCommon::UpdateLocalPwd(const QString &Pwd)
{
    return ExeSql(QStringLiteral("Update [UserInfo] set [Password]=:pwd where UserId=:user"),
               {{QStringLiteral("pwd"), Pwd}, {QStringLiteral("user"), g_CurUserId.get()}})
        > 0;
}

bool TCommon::UpdateKejianPaperState(const QString &FileId)
{
    // An all-digit id is taken as a paper and any other id as courseware: "123" updates Papers,
    // while "a12" updates CswFiles.
    const QString sql = IsAllDigits(FileId) ? QStringLiteral("Update Papers set CStatus=1 where FileID=%1")
                                            : QStringLiteral("Update CswFiles set CStatus=1 where FileID=%1");
    return ExeSql(sql.arg(db::sqlQuoted(FileId))) > 0;
}

QString TCommon::GetParamValueFromXml(const QString &Section, const QString &Ident)
{
    // A missing file returns empty without any attempt to parse it.
    if (!QFileInfo(xmlPath()).isFile())
        return {};
    pugi::xml_document doc;
    if (!loadXml(doc))
        return {};
    const QByteArray section = Section.toUtf8(), ident = Ident.toUtf8();
    const pugi::xml_node node = doc.child("SysParams").child(section.constData()).child(ident.constData());
    const char *text = node.child_value();
    // child_value of a missing node is empty text, so a missing element and an empty one both end
    // here with an empty QString.
    if (!node || !*text)
        return {};
    return decodeValue(text);
}

bool TCommon::SetParamValueToXml(const QString &Section, const QString &Ident, const QString &AValue)
{
    // Names are checked before the file is read, so an invalid name never reaches the document.
    // The getter does no such check; such a name simply finds nothing.
    if (!isXmlName(Section) || !isXmlName(Ident))
        return false;
    const QByteArray section = Section.toUtf8(), ident = Ident.toUtf8();
    pugi::xml_document doc;
    // A missing file, an unparseable one or one without a SysParams root is replaced by a fresh
    // document, and its old contents are dropped.
    if (!QFileInfo(xmlPath()).isFile() || !loadXml(doc) || !doc.child("SysParams"))
        newXml(doc);
    pugi::xml_node root = doc.child("SysParams");
    pugi::xml_node sec = root.child(section.constData());
    if (!sec)
        sec = root.append_child(section.constData());
    pugi::xml_node id = sec.child(ident.constData());
    if (!id)
        id = sec.append_child(ident.constData());
    const QByteArray encoded = encodeValue(AValue);
    // When the text cannot be set, the file is not rewritten.
    if (!id.text().set(encoded.constData()))
        return false;
    return saveXml(doc);
}
