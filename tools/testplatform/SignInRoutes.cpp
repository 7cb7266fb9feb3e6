/*
 * Installs the sign-in side of the local platform on a PlatformServer and a SoapService: a
 * passport handler that checks uid and pwd against the sample accounts and answers with a compact
 * JSON object in parentheses, handlers for the server time and the type table, and SOAP operations
 * for textbook versions, password change and two user updates. The type table and the versions are
 * rebuilt on every request from INSERT lines of the seed script at CORVELLO_SEED_SQL. One
 * Passwords store is shared by the passport handler and UpdatePassWord, so a changed password
 * holds for later sign-ins on the same server.
 */
#include "tools/testplatform/SignInRoutes.h"

#include "platform/base/XmlText.h"
#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SoapService.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

#include <pugixml.hpp>

namespace testplatform {

namespace {

QString element(const QString &name, const QString &value)
{
    // Only the value is escaped; the element name goes in as given.
    return '<' + name + '>' + base::xmlEscaped(value) + QStringLiteral("</") + name + '>';
}

// Rows of one table as the delivered database's seed script inserts them.
QList<QStringList> seedRows(const QString &table)
{
    // When the script cannot be opened the list is empty, so the replies built from it carry empty
    // tables rather than failing.
    QList<QStringList> rows;
    QFile f(QStringLiteral(CORVELLO_SEED_SQL));
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    // Only a whole line of the form INSERT INTO <table> VALUES (...); matches, so statements split
    // over lines or inserting several rows are skipped.
    const QRegularExpression line(QStringLiteral("^INSERT INTO %1 VALUES \\((.*)\\);\\s*$").arg(table));
    // A cell is a number, a single-quoted string where '' stands for one quote, or NULL, followed
    // by a comma or the end; for "1, 'O''Neil', NULL" the loop yields "1", "O'Neil" and the
    // literal text "NULL".
    const QRegularExpression value(QStringLiteral("\\s*(-?[0-9.]+|'(?:[^']|'')*'|NULL)\\s*(,|$)"));
    for (const QString &text : QString::fromUtf8(f.readAll()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        QStringList cells;
        const QString inside = m.captured(1);
        qsizetype pos = 0;
        while (pos < inside.size()) {
            const QRegularExpressionMatch v = value.match(
                inside, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            // A cell of any other form ends the row early, but the cells read so far are still
            // added, which is why callers check the row size.
            if (!v.hasMatch())
                break;
            QString cell = v.captured(1);
            // Drops the outer quotes and turns each doubled quote back into one.
            if (cell.startsWith('\''))
                cell = cell.mid(1, cell.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            cells << cell;
            pos = v.capturedEnd(0);
        }
        rows << cells;
    }
    return rows;
}

QString typeTableReply()
{
    QString xml = QStringLiteral("<ParamTableInfo><Result>0</Result><TypeTable>");
    for (const QStringList &r : seedRows(QStringLiteral("TypeTable"))) {
        // Short rows are skipped; cells beyond the fourth are ignored.
        if (r.size() < 4)
            continue;
        xml += QStringLiteral("<Row>") + element(QStringLiteral("Type"), r[0]) + element(QStringLiteral("ID"), r[1])
            + element(QStringLiteral("Name"), r[2]) + element(QStringLiteral("isShow"), r[3])
            + QStringLiteral("</Row>");
    }
    return xml + QStringLiteral("</TypeTable></ParamTableInfo>");
}

QString versionsReply()
{
    QString xml = QStringLiteral("<CoursewareVersionsInfo><Result>0</Result><CoursewareVersions>");
    for (const QStringList &r : seedRows(QStringLiteral("CoursewareVersions"))) {
        if (r.size() < 6)
            continue;
        xml += QStringLiteral("<Version>") + element(QStringLiteral("Grade"), r[0])
            + element(QStringLiteral("Subject"), r[1]) + element(QStringLiteral("VersionValue"), r[2])
            + element(QStringLiteral("versions"), r[3]) + element(QStringLiteral("VersionName"), r[4])
            + element(QStringLiteral("Press"), r[5]) + QStringLiteral("</Version>");
    }
    return xml + QStringLiteral("</CoursewareVersions></CoursewareVersionsInfo>");
}

QString result(int code)
{
    return QStringLiteral("<Reply><Result>%1</Result></Reply>").arg(code);
}

// The sample accounts' passwords as changed through UpdatePassWord, by platform identity
// ("yz_" + id); one store per server.
class Passwords {
public:
    // Returns the changed password if UpdatePassWord stored one for "yz_" + id (for example
    // "yz_10001"), else the account's built-in password.
    QString of(const SampleAccount &a) const
    {
        QMutexLocker lock(&m_mutex);
        return m_changed.value(QStringLiteral("yz_%1").arg(a.id), QString::fromUtf8(a.password));
    }
    void set(const QString &identity, const QString &password)
    {
        QMutexLocker lock(&m_mutex);
        m_changed.insert(identity, password);
    }

private:
    // Mutable so the const lookup can lock; the handlers run on the server's threads.
    mutable QMutex m_mutex;
    QHash<QString, QString> m_changed;
};

// The uid matches without case, the password exactly; the first account matching both decides, so
// frozen1 with 123456 yields status "-3" and msg "refused", while frozen1 with a wrong password
// falls through to "-2".
QString passportReply(const Passwords &passwords, const QString &uid, const QString &pwd)
{
    QJsonObject root;
    for (const SampleAccount &a : kSampleAccounts) {
        if (uid.compare(QString::fromUtf8(a.uid), Qt::CaseInsensitive) != 0 || pwd != passwords.of(a))
            continue;
        if (a.status != 0) {
            root.insert(QStringLiteral("status"), QString::number(a.status));
            root.insert(QStringLiteral("msg"), QStringLiteral("refused"));
            break;
        }
        QJsonObject msg;
        msg.insert(QStringLiteral("UserRole"), a.role);
        msg.insert(QStringLiteral("Id"), a.id);
        msg.insert(QStringLiteral("UserName"), QString::fromUtf8(a.name));
        msg.insert(QStringLiteral("UserFace"), QString::fromUtf8(a.uid) + QStringLiteral(".jpg"));
        // The token carries the id and the current second, so two sign-ins in different seconds
        // get different tokens.
        msg.insert(
            QStringLiteral("Token"), QStringLiteral("TOKEN-%1-%2").arg(a.id).arg(QDateTime::currentSecsSinceEpoch()));
        msg.insert(QStringLiteral("SchoolId"), 12);
        msg.insert(QStringLiteral("SchoolName"), QString::fromUtf8(kSampleSchool));
        msg.insert(QStringLiteral("ClassId"), 301);
        root.insert(QStringLiteral("status"), QStringLiteral("0"));
        root.insert(QStringLiteral("msg"), msg);
        break;
    }
    if (root.isEmpty()) {
        root.insert(QStringLiteral("status"), QStringLiteral("-2"));
        root.insert(QStringLiteral("msg"), QStringLiteral("wrong user name or password"));
    }
    // Compact JSON wrapped in parentheses, e.g. ({"msg":"wrong user name or
    // password","status":"-2"}).
    return '(' + QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)) + ')';
}

} // namespace

void installSignInRoutes(PlatformServer &server, SoapService &soap)
{
    // Shared by the passport handler and UpdatePassWord, so the store outlives this call and both
    // see the same changes.
    const auto passwords = std::make_shared<Passwords>();
    server.setHandler(QString::fromLatin1(kPassportPath), [passwords](const Request &r) {
        return Reply::text(
            passportReply(*passwords, r.queryValue(QStringLiteral("uid")), r.queryValue(QStringLiteral("pwd"))));
    });
    server.setHandler(QString::fromLatin1(kServerTimePath), [](const Request &) {
        // Local time of the machine running the server.
        return Reply::text(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    });
    server.setHandler(
        QString::fromLatin1(kTypeTablePath), [](const Request &) { return Reply::xml(typeTableReply()); });

    soap.add(QStringLiteral("GetCoursewareVersionsInfo"), [](const QString &) { return versionsReply(); });
    // Succeeds with result 0 only when UserId is "yz_" + id of a sample account and OldWwd equals
    // its current password; NewPwd is then stored and the passport accepts it from then on.
    // Anything else gives result 1.
    soap.add(QStringLiteral("UpdatePassWord"), [passwords](const QString &xml) {
        const QString user = requestValue(xml, "UserId");
        for (const SampleAccount &a : kSampleAccounts) {
            if (user != QStringLiteral("yz_%1").arg(a.id) || requestValue(xml, "OldWwd") != passwords->of(a))
                continue;
            passwords->set(user, requestValue(xml, "NewPwd"));
            return result(0);
        }
        return result(1);
    });
    // These two only check that UserId is present and non-empty; nothing is stored.
    soap.add(QStringLiteral("UpdateSubVersion"),
        [](const QString &xml) { return result(requestValue(xml, "UserId").isEmpty() ? 1 : 0); });
    soap.add(QStringLiteral("UpdateUserInfo"),
        [](const QString &xml) { return result(requestValue(xml, "UserId").isEmpty() ? 1 : 0); });
}

} // namespace testplatform
