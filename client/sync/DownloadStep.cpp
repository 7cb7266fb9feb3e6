/*
 * Runs one download kind's exchange with the web service. run holds the busy flag of its kind,
 * takes the date window from the centre and builds the request. It then makes the SOAP call,
 * parses the XML reply and passes it to takeItems. Hooks such as beforeWindow, windowAccepted,
 * request, replyArrived and replyNotXml let each kind change or stop the run between these steps.
 * The steps helpers mask passwords for the logs, leave null values out of parameter lists, fetch
 * an attachment to disk with a flush, and build checked relative paths.
 */
#include "client/sync/DownloadStep.h"

#include "client/data/Common.h"
#include "client/remote/WebService_pellwickSoap.h"
#include "client/sync/DownloadMgr.h"
#include "platform/base/Ansi.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/base/XmlText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

DownloadStep::DownloadStep(TDownloadCenter &centre, TSynType kind)
    : m_centre(centre), m_mgr(centre.downloadMgr()), m_kind(kind)
{
}

StepResult DownloadStep::run()
{
    // While the guard lives, no other run of this kind can begin; a second caller gets
    // AlreadyRunning.
    const SynBusyGuard busy(g_SynBusy, m_kind);
    if (!busy.acquired())
        return StepResult::AlreadyRunning;

    beforeWindow();
    // Reset first, so that a date the centre leaves unset is "no date" and not a value from an
    // earlier run.
    m_beginDate = zeroSyncDate();
    m_serverTime = zeroSyncDate();
    m_synBeginDate = zeroSyncDate();
    m_centre.GetSynDates(m_kind, m_beginDate, m_serverTime, m_synBeginDate);
    if (!windowAccepted())
        return StepResult::Finished;
    afterWindow();

    // sent holds the real password; only the masked copy in m_request reaches the logs.
    const QString sent = request();
    m_request = steps::passwordMasked(sent);
    beforeCall();
    const std::unique_ptr<WebService_pellwickSoap> service = GetWebService_pellwickSoap();
    const net::SoapResult r = service->invoke(operation(), sent);
    if (!r.ok) {
        WriteLog(steps::kErrorLog, callTitle(), r.error + kCrLf + m_request + kCrLf);
        return StepResult::Finished;
    }
    m_reply = r.text;
    replyArrived();
    // An empty reply ends the run without parsing or logging.
    if (m_reply.trimmed().isEmpty())
        return StepResult::Finished;

    pugi::xml_document doc;
    QString parseError;
    if (!steps::loadReply(m_reply, doc, parseError))
        return replyNotXml(parseError);
    // The reply's status: the trimmed text of the root's child "Result".
    if (QString::fromUtf8(doc.document_element().child("Result").text().get()).trimmed() == QLatin1String("1"))
        return StepResult::Finished;
    replyAccepted();
    return takeItems(doc);
}

QString DownloadStep::windowRequest(const QString &root, const QString &ownElements) const
{
    const TUserInfo user = g_UserInfo.get();
    // Escaping keeps the values from breaking the XML, and passwordMasked depends on it.
    const QString userId = base::xmlEscaped(user.g_UserId);
    const QString password = base::xmlEscaped(user.g_Password);
    return QLatin1Char('<') + root + QLatin1Char('>') + QStringLiteral("<UserId>") + userId
        + QStringLiteral("</UserId>") + QStringLiteral("<PassWord>") + password + QStringLiteral("</PassWord>")
        + QStringLiteral("<BeginDate>") + syncDateText(m_beginDate) + QStringLiteral("</BeginDate>")
        + QStringLiteral("<EndDate>") + syncDateText(m_serverTime) + QStringLiteral("</EndDate>")
        + QStringLiteral("<SynBeginTime>") + syncDateText(m_synBeginDate) + QStringLiteral("</SynBeginTime>")
        + ownElements + QStringLiteral("</") + root + QLatin1Char('>');
}

void DownloadStep::logExchange(const QString &title, bool replyFirst) const
{
    // replyFirst decides whether the reply or the request comes first in the log entry.
    WriteLog(
        QStringLiteral("Download.log"), title, replyFirst ? m_reply + kCrLf + m_request : m_request + kCrLf + m_reply);
}

namespace steps {

QString passwordMasked(const QString &request)
{
    // Values are escaped, so the password holds no "<" and the element ends at the first one.
    static const QRegularExpression password(QStringLiteral("<PassWord>[^<]*</PassWord>"));
    QString masked = request;
    // For example, "<PassWord>abc</PassWord>" becomes "<PassWord>***</PassWord>"; every such
    // element is replaced.
    masked.replace(password, QStringLiteral("<PassWord>***</PassWord>"));
    return masked;
}

void addValue(db::Params &p, const char *column, const QVariant &v)
{
    // A null value adds no entry at all, so that column is simply left out of the statement.
    if (!v.isNull())
        p.append({QString::fromLatin1(column), v});
}

bool fetchAttachment(TDownloadMgr &mgr, const QString &url, const QString &relative, QString &error)
{
    const QString target = base::programPath(relative);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        error = QStringLiteral("cannot create the folder of ") + relative;
        return false;
    }
    // The URL is turned into ANSI bytes and URL-encoded before the GET.
    const QByteArray encoded = UrlEncodeAnsi(base::toAnsi(url));
    const net::HttpResponse r = mgr.http().getToFile(QString::fromLatin1(encoded), target, mgr.httpOptions());
    if (!r.ok) {
        // With no error text, the status stands in, as in "HTTP 404".
        error = r.error.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.error;
        return false;
    }
    // On the disk before any row that names it commits; one that cannot be flushed counts
    // as not fetched, and goes, so that a later run fetches it again.
    if (!mgr.FlushDisk(target)) {
        QFile::remove(target);
        error = QStringLiteral("cannot write ") + relative;
        return false;
    }
    return true;
}

QString attachmentPath(const QString &prefix, const QString &name)
{
    QString converted = name;
    // Slashes become backslashes: prefix "Q\" with "a/b.doc" gives "Q\a\b.doc". An empty result
    // means refused, either because the name would leave its folder or because it names a folder.
    converted.replace('/', '\\');
    const QString relative = prefix + converted;
    if (!base::isSafeRelativeName(relative) || relative.endsWith('\\'))
        return {};
    return relative;
}

} // namespace steps
