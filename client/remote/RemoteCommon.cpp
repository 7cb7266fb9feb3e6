/*
 * Carries out the client's requests to the platform: the passport sign-in by HTTP form, XML posts,
 * SOAP calls for versions, password, study settings and user details, and the head-image download.
 * XML replies carry their status in the root's "Result" child. A table refreshed from a reply is
 * replaced inside one transaction, and only after the reply shows at least one complete row. The
 * update operations write the local database before calling the platform, and a local failure ends
 * them with no request sent.
 */
#include "client/remote/RemoteCommon.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/remote/FixedSettings.h"
#include "client/remote/FtpUpDown.h"
#include "client/remote/WebService_pellwickSoap.h"
#include "platform/base/JetDate.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/base/XmlText.h"
#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"
#include "platform/db/Result.h"
#include "platform/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QUrl>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

// Log file names for WriteLog; GetCoursewareVersions, UpdateStudySetInfo and UpdateUserInfo all
// log to the study-set file.
const QString kErrorLog = QStringLiteral("error.log");
const QString kExceptionLog = QStringLiteral("Exception.log");
const QString kStudySetLog = QStringLiteral("UpdateStudySetInfo.xml");
const QString kPasswordLog = QStringLiteral("UpdatePassword.xml");

// Ten seconds without data ends the head-image download.
constexpr int kHeadImageIdleMs = 10000;

// A reply document of the platform: parsed from its UTF-8 bytes, status from the root's
// child "Result" with blanks trimmed. No value when the text is no XML or has no "Result".
struct ReplyDoc {
    pugi::xml_document doc;
    QString result;
};

// The Result text is returned and also kept in out.result; out.doc stays loaded so callers can
// read the root's other children. An empty reply or a root without "Result" gives no value.
std::optional<QString> parseReply(const QString &reply, ReplyDoc &out)
{
    const QByteArray bytes = reply.toUtf8();
    if (!out.doc.load_buffer(
            bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node result = out.doc.document_element().child("Result");
    if (!result)
        return std::nullopt;
    out.result = QString::fromUtf8(result.child_value()).trimmed();
    return out.result;
}

// A missing child reads as empty text.
QString childText(const pugi::xml_node &node, const char *name)
{
    return QString::fromUtf8(node.child(name).child_value());
}

// The integer of an element's text, as the platform writes them; a text that is no number
// fails the statement it was meant for.
bool childInt(const pugi::xml_node &node, const char *name, int &value, QString &error)
{
    const QString text = childText(node, name).trimmed();
    bool ok = false;
    value = text.toInt(&ok);
    if (!ok)
        error = QStringLiteral("'%1' is not a valid integer value").arg(text);
    return ok;
}

// A column of a table filled from reply rows: its element has the column's name.
struct Column {
    const char *name;
    bool number = false; // must read as an integer
};

// Only element nodes count; text and comment children of the list are never rows.
bool isCompleteRow(const pugi::xml_node &row, std::initializer_list<Column> columns)
{
    return row.type() == pugi::node_element
        && std::all_of(columns.begin(), columns.end(), [&row](const Column &c) { return bool(row.child(c.name)); });
}

// Whether list holds at least one row with all the columns. A reply without one is no
// usable answer: replacing the table with it would empty the table.
bool hasCompleteRow(const pugi::xml_node &list, std::initializer_list<Column> columns)
{
    for (pugi::xml_node row = list.first_child(); row; row = row.next_sibling()) {
        if (isCompleteRow(row, columns))
            return true;
    }
    return false;
}

// Inserts every element row of list that has all the columns as children. Returns the first
// failure, which stops the rest.
db::Result insertRows(
    db::Connection &con, const pugi::xml_node &list, const QString &table, std::initializer_list<Column> columns)
{
    // A row missing a column is skipped without a word, but a number column that is no integer
    // fails the whole insert. The parameter names are the element names, so the elements must name
    // the table's columns.
    for (pugi::xml_node row = list.first_child(); row; row = row.next_sibling()) {
        if (!isCompleteRow(row, columns))
            continue;
        db::Params params;
        for (const Column &c : columns) {
            QVariant value = childText(row, c.name);
            if (c.number) {
                int v = 0;
                QString error;
                if (!childInt(row, c.name, v, error))
                    return db::Result::failure(error);
                value = v;
            }
            params << qMakePair(QString::fromLatin1(c.name), value);
        }
        if (db::insertRow(con, table, params) < 0)
            return db::Result::failure(con.lastError());
    }
    return {};
}

// The result of an update operation: 0 when the platform answered "0", else 1. An answer
// that came is logged first.
int updateResult(const net::SoapResult &r, const QString &log)
{
    // A call that got no answer gives 1 and is not logged.
    if (!r.ok)
        return 1;
    WriteLog(log, QString(), r.text);
    ReplyDoc doc;
    const std::optional<QString> result = parseReply(r.text, doc);
    // Only a Result of "0" after trimming succeeds; "00", "1", no XML or a missing Result give 1.
    return result && *result == QLatin1String("0") ? 0 : 1;
}

// A user id names files and folders beside the program: it must stay one plain name.
bool isPlainFileName(const QString &name)
{
    // Both flags must hold: a single name with no folder part and no dot components.
    return base::isSafeRelativeName(name, base::OneName | base::NoDotParts);
}

// Dates the service expects; an empty date is day 0 as the platform knows it.
QString formatDate(const QDateTime &dt, const QString &format)
{
    // An unset date goes out as 1899-12-30 in the given format.
    const QDateTime d = dt.isValid() ? dt : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    return d.toString(format);
}

// --- passport reply ----------------------------------------------------------------------

struct PassportUser {
    int role = 0;
    int retId = 0;
    QString id;
    QString userName;
    QString userFace;
    QString token;
    int schoolId = 0;
    QString schoolName;
    int classId = 0;
};

// Example: 12.0 gives 12, the text " 7 " gives 7, while 12.5, 3e10, a bool or a missing value give
// none. The range test is written negated so NaN fails it too.
std::optional<int> jsonInt(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A number outside int has no int to be (the cast alone would be undefined).
        if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
            || d != static_cast<double>(static_cast<int>(d)))
            return std::nullopt;
        return static_cast<int>(d);
    }
    if (v.isString()) {
        bool ok = false;
        const int i = v.toString().trimmed().toInt(&ok);
        if (ok)
            return i;
    }
    return std::nullopt;
}

// A number becomes text with up to 17 significant digits, so 123 gives "123". Null, arrays and
// objects give none.
std::optional<QString> jsonText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

// The result of the passport reply before anything local happens: 0 with the user filled
// in, or the sign-in result. A reply in any other shape than the service's is "no usable
// answer" (1), never an accepted sign-in.
int readPassportReply(const QString &reply, PassportUser &user)
{
    // The first and last characters are dropped before the JSON is parsed; the reply "1", or one
    // too short to hold both, is no usable answer.
    if (reply == QLatin1String("1") || reply.size() < 2)
        return 1;
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(1, reply.size() - 2).toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return 1;
    const QJsonObject root = doc.object();
    const std::optional<QString> status = jsonText(root.value(QStringLiteral("status")));
    if (!status)
        return 1;
    // Example: status "-2" gives -2, " 3 " gives 3, while "abc", "00" and " 0 " give 1, because
    // only the exact text "0" reaches the user part.
    if (*status != QLatin1String("0")) {
        bool ok = false;
        const int code = status->trimmed().toInt(&ok);
        // "00" is no acceptance: only the text "0" signs in.
        return ok && code != 0 ? code : 1;
    }
    const QJsonValue msgValue = root.value(QStringLiteral("msg"));
    if (!msgValue.isObject())
        return 1;
    const QJsonObject msg = msgValue.toObject();
    const std::optional<int> role = jsonInt(msg.value(QStringLiteral("UserRole")));
    if (!role)
        return 1;
    // Any role but 1 gives -5 before anything is stored.
    if (*role != 1)
        return -5;
    const std::optional<int> retId = jsonInt(msg.value(QStringLiteral("Id")));
    // Id is read twice, as an integer for RetId and as text for the local user id, so an Id that
    // is no whole number refuses the sign-in.
    const std::optional<QString> id = jsonText(msg.value(QStringLiteral("Id")));
    if (!retId || !id)
        return 1;
    user.role = *role;
    user.retId = *retId;
    user.id = *id;
    // Optional fields default to empty text or 0 when missing or of another type.
    user.userName = jsonText(msg.value(QStringLiteral("UserName"))).value_or(QString());
    user.userFace = jsonText(msg.value(QStringLiteral("UserFace"))).value_or(QString());
    user.token = jsonText(msg.value(QStringLiteral("Token"))).value_or(QString());
    user.schoolId = jsonInt(msg.value(QStringLiteral("SchoolId"))).value_or(0);
    user.schoolName = jsonText(msg.value(QStringLiteral("SchoolName"))).value_or(QString());
    user.classId = jsonInt(msg.value(QStringLiteral("ClassId"))).value_or(0);
    return 0;
}

// The user's row replaced in one transaction on the data module's main connection: a
// failure leaves the previous row.
db::Result replaceUserRow(const QString &userId, const QString &password, bool isRememer, const PassportUser &u)
{
    // Works through the data module's shared connection and recordset: the old row is deleted and
    // a new one appended in the same transaction. Any failure rolls back and closes the recordset,
    // so the previous row stays.
    if (!frmDM)
        return db::Result::failure(QStringLiteral("no data module"));
    db::Connection &con = frmDM->con1;
    db::Transaction tx(con);
    if (!tx.begun())
        return tx.begun();
    QString error;
    if (con.execute(QStringLiteral("delete from UserInfo where UserId=:UserId"), {{QStringLiteral("UserId"), userId}})
        < 0) {
        error = con.lastError();
    } else {
        db::Recordset &ads = frmDM->ads;
        ads.close();
        // Opened right after the delete, so the select finds no row and serves only as the target
        // of the append.
        bool ok = ads.open(con, QStringLiteral("select * from UserInfo where UserId=:UserId"),
                      {{QStringLiteral("UserId"), userId}})
            && ads.append();
        const QList<QPair<QString, QVariant>> values {
            {QStringLiteral("UserId"), userId},
            {QStringLiteral("Password"), password},
            {QStringLiteral("RememberPassword"), isRememer ? 1 : 0},
            {QStringLiteral("RetId"), u.retId},
            {QStringLiteral("UserRole"), u.role},
            {QStringLiteral("UserName"), u.userName},
            {QStringLiteral("UserFace"), u.userFace},
            {QStringLiteral("Token"), u.token},
            {QStringLiteral("SchoolId"), u.schoolId},
            {QStringLiteral("School"), u.schoolName},
            {QStringLiteral("ClassId"), u.classId},
        };
        // Chained so the first failing write skips the rest and the post.
        for (const auto &v : values)
            ok = ok && ads.setValue(v.first, v.second);
        ok = ok && ads.post();
        if (!ok) {
            error = ads.lastError();
            // A pending append is cancelled before the recordset is closed.
            if (ads.isEditing())
                ads.cancel();
            ads.close();
            if (error.isEmpty())
                error = QStringLiteral("the user row could not be written");
        }
    }
    if (!error.isEmpty()) {
        tx.rollback();
        return db::Result::failure(error);
    }
    const db::Result done = tx.commit();
    if (!done)
        frmDM->ads.close();
    return done;
}

// --- request parts

// The raw body of PostData: "Data=" + declaration + str without CR LF pairs, as UTF-8,
// through UrlEncodeAnsi.
QByteArray postDataBody(const QString &str)
{
    QString body = QStringLiteral("Data=<?xml version=\"1.0\" encoding=\"utf-8\"?>") + str;
    // Only CR LF pairs are removed; a lone LF stays in the body.
    body.remove(QStringLiteral("\r\n"));
    QByteArray encoded = UrlEncodeAnsi(body.toUtf8());
    // The platform decodes the body as a form, where "&" would end the field and "+" would
    // become a blank.
    encoded.replace("&", "%26");
    encoded.replace("+", "%2B");
    return encoded;
}

// The passport sign-in address; the values percent-encoded as UTF-8 so any character of a
// name or password arrives as typed.
QString loginUrl(const QString &UserID, const QString &password)
{
    // funLogin trims the id before this; the password is sent exactly as given.
    return fixed::passportBase() + QStringLiteral("/api/getlogin") + QStringLiteral("?uid=")
        + QString::fromLatin1(QUrl::toPercentEncoding(UserID)) + QStringLiteral("&pwd=")
        + QString::fromLatin1(QUrl::toPercentEncoding(password));
}

} // namespace

// --- operations --------------------------------------------------------------------------

QString TRemoteCommon::PostData(const QString &url, const QString &str)
{
    // The last guard: one character XML cannot carry makes the platform refuse the whole
    // document, and every later one that holds the same rows. Composers leave such
    // characters out; one that did not is logged and the characters go here.
    const bool carried = base::isXmlText(str);
    if (!carried)
        WriteLog(kErrorLog, QStringLiteral("PostData"), QStringLiteral("去掉了XML不能携带的字符：") + url);
    // A failed request returns empty text, which callers take as no reply; a successful empty body
    // looks the same to them.
    const net::HttpResponse reply = postFormBody(url, postDataBody(carried ? str : base::xmlCarried(str)));
    if (!reply.ok) {
        WriteLog(kErrorLog, QStringLiteral("接口返回"),
            reply.error.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status) : reply.error);
        return {};
    }
    return QString::fromUtf8(reply.body);
}

bool TRemoteCommon::GetServerTime(QDateTime &ServerTime)
{
    // The address is the "WebServer" parameter followed by the "UrlGetServerTime" parameter.
    return GetServerTimeAt(
        GetParamValue(QStringLiteral("WebServer")) + GetParamValue(QStringLiteral("UrlGetServerTime")), ServerTime);
}

bool TRemoteCommon::GetServerTimeAt(const QString &url, QDateTime &ServerTime)
{
    const QString reply = PostData(url, QStringLiteral("<GetServerTime></GetServerTime>"));
    if (reply.isEmpty())
        return false;
    const QDateTime t = base::parseDateText(reply.trimmed());
    // A reply that is no date gives false and leaves ServerTime as it was.
    if (!t.isValid())
        return false;
    ServerTime = t;
    return true;
}

// Returns the passport result when it is not 0, 3 when the local user row cannot be written, and 0
// on success. The row is written before any global changes, so a failure leaves the signed-in
// state untouched. The global user id is "yz_" plus the passport Id, while the stored parameters
// keep the trimmed id as typed.
int TRemoteCommon::funLogin(const QString &UserID, const QString &password, bool isRememer)
{
    const QString userId = UserID.trimmed();
    const QString reply = PostHttpForm(loginUrl(userId, password), QString());
    PassportUser user;
    const int checked = readPassportReply(reply, user);
    if (checked != 0)
        return checked;

    const db::Result stored = replaceUserRow(userId, password, isRememer, user);
    if (!stored) {
        WriteLog(kExceptionLog, QStringLiteral("common.CheckUser.appendUserInfo"), stored.error());
        return 3;
    }

    g_UserInfo.update([&](TUserInfo &u) {
        u.g_UserId = QStringLiteral("yz_") + user.id;
        u.g_Password = password;
        u.g_school = user.schoolName;
        u.g_UserName = user.userName;
        u.g_PreGrade = 3;
    });
    SetParamValue(QStringLiteral("UserId"), userId);
    SetParamValue(QStringLiteral("UserPassword"), password);
    g_Token.set(user.token);
    // Set last, after the user, parameters and token are in place.
    g_LoggedIn = true;
    return 0;
}

void TRemoteCommon::GetTableInfo()
{
    const QString reply = PostData(GetParamValue(QStringLiteral("UrlGetParamTableInfo")), QStringLiteral("Type=0"));
    if (reply.isEmpty()) {
        WriteLog(QStringLiteral("GetTableInfo"), QStringLiteral("返回值为空！"), QString());
        return;
    }
    WriteLog(QStringLiteral("GetTableInfo.log"), QString(), reply);
    ReplyDoc doc;
    const std::optional<QString> result = parseReply(reply, doc);
    // No reply, a Result of "1" or no data module leaves the table unchanged.
    if (!result || *result == QLatin1String("1") || !frmDM)
        return;

    const QString logTitle = QStringLiteral("GetTableInfo: ");
    const std::initializer_list<Column> columns {{"Type", true}, {"ID", true}, {"Name"}, {"isShow", true}};
    const pugi::xml_node table = doc.doc.document_element().child("TypeTable");
    // Checked before the transaction, so an unusable reply never empties the table.
    if (!hasCompleteRow(table, columns)) {
        WriteLog(kExceptionLog, logTitle, QStringLiteral("typeTable表操作回滚"));
        return;
    }
    db::Connection &con = frmDM->con1;
    db::Transaction tx(con);
    if (!tx.begun()) {
        WriteLog(kExceptionLog, logTitle, tx.begun().error());
        return;
    }
    frmDM->ads.close();
    if (con.execute(QStringLiteral("delete from TypeTable")) < 0) {
        tx.rollback();
        WriteLog(kExceptionLog, logTitle, QStringLiteral("typeTable表操作回滚"));
        return;
    }
    const db::Result inserted = insertRows(con, table, QStringLiteral("TypeTable"), columns);
    if (!inserted) {
        tx.rollback();
        WriteLog(kExceptionLog, logTitle, inserted.error());
        return;
    }
    if (!tx.commit()) {
        WriteLog(kExceptionLog, logTitle, QStringLiteral("typeTable表操作回滚"));
        return;
    }
    // The type table is reopened only once the new rows are committed.
    frmDM->OpenTypeTable();
}

// Returns 1 for no reply or an unusable one, 2 when the local table could not be replaced, and 0
// on success. It writes through FCnn, the object's own connection, not the data module's.
int TRemoteCommon::GetCoursewareVersions(const QString &UserID, const QString &password)
{
    const QString request = QStringLiteral("<UserInfo><Userid>") + base::xmlEscaped(UserID)
        + QStringLiteral("</Userid>") + QStringLiteral("<Password>") + base::xmlEscaped(password)
        + QStringLiteral("</Password></UserInfo>");
    const net::SoapResult r = GetWebService_pellwickSoap()->GetCoursewareVersionsInfo(request);
    if (!r.ok)
        return 1;
    WriteLog(kStudySetLog, QString(), r.text);
    ReplyDoc doc;
    const std::optional<QString> result = parseReply(r.text, doc);
    if (!result || *result == QLatin1String("1"))
        return 1;

    const QString logTitle = QStringLiteral("CoursewareVersions: ");
    const std::initializer_list<Column> columns {
        {"Grade", true}, {"Subject", true}, {"VersionValue", true}, {"versions"}, {"VersionName"}, {"Press"}};
    const pugi::xml_node list = doc.doc.document_element().child("CoursewareVersions");
    if (!hasCompleteRow(list, columns)) {
        WriteLog(kExceptionLog, logTitle,
            QStringLiteral("CoursewareVersions表操作回滚") + QStringLiteral("no version in the reply"));
        return 1;
    }
    db::Transaction tx(FCnn);
    if (!tx.begun()) {
        WriteLog(kExceptionLog, logTitle, QStringLiteral("CoursewareVersions表操作回滚") + tx.begun().error());
        return 2;
    }
    if (FCnn.execute(QStringLiteral("delete from CoursewareVersions")) < 0) {
        const QString error = FCnn.lastError();
        tx.rollback();
        WriteLog(kExceptionLog, logTitle, QStringLiteral("CoursewareVersions表操作回滚") + error);
        return 2;
    }
    const db::Result inserted = insertRows(FCnn, list, QStringLiteral("CoursewareVersions"), columns);
    if (!inserted) {
        tx.rollback();
        WriteLog(kExceptionLog, logTitle, inserted.error());
        return 2;
    }
    if (const db::Result done = tx.commit(); !done) {
        WriteLog(kExceptionLog, logTitle, QStringLiteral("CoursewareVersions表操作回滚") + done.error());
        return 2;
    }
    return 0;
}

int TRemoteCommon::UpdatePassword(const QString &UserID, const QString &OldPassword, const QString &NewPassword)
{
    const QString request = QStringLiteral("<UserInfo><UserId>") + base::xmlEscaped(UserID)
        + QStringLiteral("</UserId>") + QStringLiteral("<OldWwd>") + base::xmlEscaped(OldPassword)
        + QStringLiteral("</OldWwd>") + QStringLiteral("<NewPwd>") + base::xmlEscaped(NewPassword)
        + QStringLiteral("</NewPwd></UserInfo>");
    const net::SoapResult r = GetWebService_pellwickSoap()->UpdatePassWord(request);
    // 0 only when the platform answered "0", otherwise 1.
    return updateResult(r, kPasswordLog);
}

// The UserID and password arguments are not used: the local rows use the current user id and the
// request uses the global user info. Each subject's row is replaced in one transaction; a failure
// gives 2 and sends no request. Otherwise the result is the platform's, 0 or 1.
int TRemoteCommon::UpdateStudySetInfo(const QString & /*UserID*/, const QString & /*password*/, const AStudySet &sSet)
{
    const QString localUser = g_CurUserId.get();
    QString error;
    db::Transaction tx(FCnn);
    if (!tx.begun()) {
        error = tx.begun().error();
    } else {
        for (const TStudySet &s : sSet) {
            if (FCnn.execute(QStringLiteral("delete from UserCoursewares where UserId=:UserId and Subject=:Subject"),
                    {{QStringLiteral("UserId"), localUser}, {QStringLiteral("Subject"), s.Subject}})
                    < 0
                || FCnn.execute(QStringLiteral("insert into UserCoursewares(UserId,Grade,Subject,Version,IsValid) "
                                               "values(:UserId, :Grade, :Subject, :Version, 1)"),
                       {{QStringLiteral("UserId"), localUser}, {QStringLiteral("Grade"), s.Grade},
                           {QStringLiteral("Subject"), s.Subject}, {QStringLiteral("Version"), s.Version}})
                    < 0) {
                error = FCnn.lastError();
                tx.rollback();
                break;
            }
        }
        if (error.isEmpty())
            error = tx.commit().error();
    }
    if (!error.isEmpty()) {
        WriteLog(kStudySetLog, QString(), QStringLiteral("写本地表失败！") + error);
        return 2;
    }

    const TUserInfo me = g_UserInfo.get();
    QString request = QStringLiteral("<UserInfo><UserId>") + base::xmlEscaped(me.g_UserId)
        + QStringLiteral("</UserId><PassWord>") + base::xmlEscaped(me.g_Password)
        + QStringLiteral("</PassWord><SubVersions>");
    for (const TStudySet &s : sSet) {
        request += QStringLiteral("<SubVersion>") + QStringLiteral("<Grade>") + QString::number(s.Grade)
            + QStringLiteral("</Grade>") + QStringLiteral("<Subject>") + QString::number(s.Subject)
            + QStringLiteral("</Subject>") + QStringLiteral("<Version>") + QString::number(s.Version)
            + QStringLiteral("</Version>") + QStringLiteral("</SubVersion>");
    }
    request += QStringLiteral("</SubVersions></UserInfo>");
    const net::SoapResult r = GetWebService_pellwickSoap()->UpdateSubVersion(request);
    return updateResult(r, kStudySetLog);
}

// Returns 2 when the local row or the photo copy fails, 3 when the photo upload fails, otherwise 0
// or 1 from the platform. The order is the local row with the photo copied into "pic", then the
// upload, then the SOAP request, and any failure stops the later steps.
int TRemoteCommon::UpdateUserInfo(const TUserInfo &AuserInfo, bool UpdatePhotoFlag)
{
    const QString localUser = g_CurUserId.get();
    const QString logTitle = QStringLiteral("UpdateUserInfo: writeLocalTable: ");
    // Only the last path element of the chosen image is used as the photo's name, in the "pic"
    // folder and in the row.
    const QString photoFile = UpdatePhotoFlag ? base::lastPathElement(AuserInfo.g_ImgName) : QString();
    const QString photoExt = base::pathExtension(photoFile);
    QString localPhoto;

    // The local row first.
    {
        QString error;
        db::Recordset rs;
        if (!rs.open(FCnn, QStringLiteral("select * from UserInfo where UserID=:UserID"),
                {{QStringLiteral("UserID"), localUser}}))
            error = rs.lastError();
        else if (rs.isEmpty())
            error = QStringLiteral("no row for the user");
        if (error.isEmpty()) {
            rs.first();
            rs.edit();
            const QList<QPair<QString, QVariant>> values {
                {QStringLiteral("UserName"), AuserInfo.g_UserName},
                {QStringLiteral("Sex"), AuserInfo.g_sex},
                {QStringLiteral("BirthDate"), AuserInfo.g_BirthDate},
                {QStringLiteral("PersonalId"), AuserInfo.g_PersonalId},
                {QStringLiteral("province"), AuserInfo.g_Province},
                {QStringLiteral("City"), AuserInfo.g_City},
                {QStringLiteral("School"), AuserInfo.g_school},
                {QStringLiteral("CellPhoneNumber"), AuserInfo.g_CellPhoneNumber},
                {QStringLiteral("phonenumber"), AuserInfo.g_phonenumber},
                {QStringLiteral("Email"), AuserInfo.g_email},
                {QStringLiteral("Address"), AuserInfo.g_Address},
            };
            bool ok = true;
            for (const auto &v : values)
                ok = ok && rs.setValue(v.first, v.second);
            if (ok && UpdatePhotoFlag) {
                // Through a companion file, so a failed copy never spoils a photo already there
                // (which may be the very file being copied).
                const QString picDir = base::programPath(QStringLiteral("pic"));
                QDir().mkpath(picDir);
                localPhoto = base::safeJoin(picDir, photoFile);
                // The copy goes to a ".part" file and is renamed over the target only when it is
                // complete.
                const QString part = localPhoto + QStringLiteral(".part");
                QFile::remove(part);
                const QString source = QFileInfo(AuserInfo.g_ImgName).canonicalFilePath();
                // When the chosen image already is the file in "pic", nothing is copied and only
                // the row is updated.
                const bool same = !source.isEmpty() && QFileInfo(localPhoto).canonicalFilePath() == source;
                if (localPhoto.isEmpty() || !isPlainFileName(photoFile)) {
                    ok = false;
                    error = QStringLiteral("bad photo name: ") + AuserInfo.g_ImgName;
                } else if (source.isEmpty() || !QFileInfo(source).isFile()) {
                    ok = false;
                    error = QStringLiteral("no photo at ") + AuserInfo.g_ImgName;
                } else if (!same
                    && (!QFile::copy(AuserInfo.g_ImgName, part)
                        || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(localPhoto).constData())
                            != 0)) {
                    QFile::remove(part);
                    ok = false;
                    error = QStringLiteral("cannot copy the photo ") + AuserInfo.g_ImgName;
                }
                ok = ok && rs.setValue(QStringLiteral("ImgFtpFileName"), photoFile)
                    && rs.setValue(QStringLiteral("photoName"), QStringLiteral("pic\\") + photoFile)
                    && rs.setValue(QStringLiteral("ImgUpdatetime"), AuserInfo.g_ImgUpdatetime);
            }
            ok = ok && rs.post();
            if (!ok && error.isEmpty())
                error = rs.lastError();
            // A failed write or post cancels the edit, so the row keeps its old values.
            if (!ok)
                rs.cancel();
        }
        if (!error.isEmpty()) {
            WriteLog(kExceptionLog, logTitle, error);
            return 2;
        }
    }

    if (UpdatePhotoFlag) {
        // The server name is the current user id plus the photo's extension, so each user keeps
        // one photo name there whatever the local file was called.
        const QString remoteName = localUser + photoExt;
        if (!isPlainFileName(localUser) || !isPlainFileName(remoteName)) {
            WriteLog(QStringLiteral("ftp.log"), QString(), QStringLiteral("上传文件失败！") + remoteName);
            return 3;
        }
        auto ftp = TFtpUpDown::forFixedServer(kFtpWebUser, kFtpWebPassword);
        // The folder is built from webHostName, which never follows the platform override
        // variable.
        if (!ftp->FtpPutFile(QStringLiteral("/Web/") + fixed::webHostName() + QStringLiteral("/Content/ImageFace"),
                localPhoto, remoteName))
            return 3;
    }

    const TUserInfo me = g_UserInfo.get();
    // Every value is XML-escaped inside an element of the given name.
    const auto element = [](const char *name, const QString &value) {
        const QString n = QString::fromLatin1(name);
        return '<' + n + '>' + base::xmlEscaped(value) + QStringLiteral("</") + n + '>';
    };
    QString request = QStringLiteral("<UserInfo>") + element("UserId", me.g_UserId) + element("PassWord", me.g_Password)
        + element("Grade", QString::number(me.g_grade)) + element("UserName", AuserInfo.g_UserName)
        + element("Sex", QString::number(AuserInfo.g_sex))
        + element("BirthDate", formatDate(AuserInfo.g_BirthDate, QStringLiteral("yyyy-MM-dd")))
        + element("PersonalId", AuserInfo.g_PersonalId) + element("Province", AuserInfo.g_Province)
        + element("City", AuserInfo.g_City) + element("School", AuserInfo.g_school)
        + element("CellPhoneNumber", AuserInfo.g_CellPhoneNumber) + element("PhoneNumber", AuserInfo.g_phonenumber)
        + element("Email", AuserInfo.g_email) + element("Address", AuserInfo.g_Address);
    // Without a photo update the request repeats the image name and time held in the global user
    // info.
    const QString imgName = UpdatePhotoFlag ? photoFile : me.g_ImgName;
    const QDateTime imgTime = UpdatePhotoFlag ? AuserInfo.g_ImgUpdatetime : me.g_ImgUpdatetime;
    request += element("ImgName", imgName)
        + element("ImgUpdatetime", formatDate(imgTime, QStringLiteral("yyyy-MM-dd hh:mm:ss")))
        + QStringLiteral("</UserInfo>");

    const net::SoapResult r = GetWebService_pellwickSoap()->UpdateUserInfo(request);
    return updateResult(r, kStudySetLog);
}

// Fetches the URL parameter "UrlGetHeadImage" with the file name appended and stores the body in
// "pic" as the current user id plus the file's extension. Each failure is logged with the URL and
// gives false; an empty name gives false without logging.
bool TRemoteCommon::DownloadHeadImg(const QString &AFileName)
{
    if (AFileName.isEmpty())
        return false;
    const QString url = GetParamValue(QStringLiteral("UrlGetHeadImage")) + AFileName;
    const auto fail = [&](const QString &why) {
        WriteLog(kErrorLog, QStringLiteral("DownloadHeadImg"), url + QStringLiteral("\r\n") + why);
        return false;
    };
    const QString localName = g_CurUserId.get() + base::pathExtension(AFileName);
    if (!isPlainFileName(g_CurUserId.get()) || !isPlainFileName(localName))
        return fail(QStringLiteral("not a file name: ") + localName);

    net::HttpOptions options;
    options.idleTimeoutMs = kHeadImageIdleMs;
    const net::HttpResponse reply = net::HttpClient::forThread().get(url, options);
    // A reply outside the 200 range fails even when the transfer itself succeeded.
    if (!reply.ok || reply.status < 200 || reply.status >= 300)
        return fail(reply.error.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status) : reply.error);

    const QString picDir = base::programPath(QStringLiteral("pic"));
    QDir().mkpath(picDir);
    // Written whole or not at all: a student's photo is never left half replaced.
    QSaveFile file(base::safeJoin(picDir, localName));
    if (!file.open(QIODevice::WriteOnly) || file.write(reply.body) != reply.body.size() || !file.commit())
        return fail(file.errorString());
    return true;
}
