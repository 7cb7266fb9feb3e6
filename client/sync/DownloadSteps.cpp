// The list steps of the download cycle: papers, homework, recommended reading, class notices
// and teachers' replies.
#include "client/sync/DownloadCenter.h"

#include "client/data/Common.h"
#include "client/sync/DownloadStatistics.h"
#include "client/sync/StepReply.h"
#include "platform/base/Ansi.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Recordset.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <pugixml.hpp>

#include <cmath>

namespace {

using steps::dayMs;
using steps::ItemReader;
using steps::listItems;
using steps::loadReply;

// Line break that the log records put between their parts.
const QString kCrLf = QStringLiteral("\r\n");
// Log file that every failed call, reply or row of these steps is written to.
const QString kErrorLog = QStringLiteral("error.log");
// Half a millisecond in day units; dates are compared as day numbers with fractions, so this is
// the tolerance for "the same instant to the millisecond".
constexpr double kHalfMsInDays = 0.5 / 86400000.0;
// One second in day units; findQuestion widens an ask date to its whole second with it.
constexpr double kSecondInDays = 1.0 / 86400.0;
// How far back, in days, fetchPendingReading looks for stored reading items whose file is still
// missing.
constexpr qint64 kWindowDays = 14;

// True when two day numbers differ by less than half a millisecond, so values that went through
// rounding still compare equal.
bool sameDay(double a, double b)
{
    return std::fabs(a - b) < kHalfMsInDays;
}

// Copy of a name with every NUL character written as the two characters "\0", so a log record
// shows where a name from the service held one.
QString printable(const QString &name)
{
    QString s = name;
    s.replace(QChar(0), QStringLiteral("\\0"));
    return s;
}

// GETs a file of the platform's file servers into relative (below the program folder). The
// address goes out in the platform's own encoding: GBK bytes, percent-encoded. A failure
// leaves no file and an older file as it was.
bool fetchAttachment(TDownloadMgr &mgr, const QString &url, const QString &relative, QString &error)
{
    // The target is resolved below the program folder; its folder is created first because the
    // HTTP download writes straight into the file.
    const QString target = base::programPath(relative);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        error = QStringLiteral("cannot create the folder of ") + relative;
        return false;
    }
    // The URL is turned into the platform's ANSI bytes and then percent-encoded, so the result is
    // plain ASCII and Latin-1 is enough to make it a QString again.
    const QByteArray encoded = UrlEncodeAnsi(base::toAnsi(url));
    const net::HttpResponse r = mgr.http().getToFile(QString::fromLatin1(encoded), target, mgr.httpOptions());
    if (!r.ok) {
        // Prefers the transport's own error text; without one the record reads like "HTTP 404"
        // from the response status.
        error = r.error.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.error;
        return false;
    }
    return true;
}

// A relative path from the service made into a stored path below prefix; empty when it
// would leave its folder or names no file.
QString attachmentPath(const QString &prefix, const QString &name)
{
    // Service paths use forward slashes; stored paths use backslashes, so "a/b.pdf" becomes
    // "a\b.pdf" before the prefix is pasted in front with no separator added.
    QString converted = name;
    converted.replace('/', '\\');
    const QString relative = prefix + converted;
    // A path that fails the safe-name check, or ends in a backslash and so names a folder, gives
    // the empty string, which callers treat as a refused name.
    if (!base::isSafeRelativeName(relative) || relative.endsWith('\\'))
        return {};
    return relative;
}

// ---------------------------------------------------------------------------------------
// Homework, reading and notices

struct ListStep {
    // Each list step is described by one of these records; downloadListStep reads its operation,
    // texts and table from it so the three kinds share one code path.
    TSynType kind;
    const char *operation;
    // Element name wrapped around the request's user, password and date fields.
    const char *root; // of the request
    // Element of the reply whose children are the items.
    const char *listElement; // of the reply
    // Table the items are stored in, keyed by UserId and PKID.
    const char *table;
    // The next four are progress texts: opening and working shown before the call, done or failed
    // at the end.
    const char *opening;
    const char *working;
    const char *done;
    const char *failed;
    // The three titles below head the error.log records; exchangeTitle heads the Download.log
    // record of the exchange.
    const char *callTitle; // the service call failed
    const char *xmlTitle; // the reply is no XML
    const char *itemTitle; // an item or its row failed
    const char *exchangeTitle;
};

// Homework: its item title equals its call title, and its exchange record puts the reply before
// the request.
const ListStep kHomework {STHomework, "GetHomework", "HomeWork", "Homework", "Homework", "第三步：准备下载  作业",
    "正在下载  作业...", "下载  作业  完成!", "下载  作业  失败!",
    "DownLoadHomework: ", "DownLoadHomework-xml: ", "DownLoadHomework: ", "Response : strData"};
// Recommended reading: the only kind with attachments, fetched from the ReadingFtpServer
// parameter's server.
const ListStep kReading {STReCommandReading, "GetRecommandation", "Recommandation", "Recommandation",
    "RecommandReading", "第五步：准备下载  推荐阅读", "正在下载  推荐阅读...", "下载  推荐阅读  完成!",
    "下载  推荐阅读  失败!", "DownloadReadingBook: ", "DownloadReadingBook-xml: ", "DownloadReadingBook",
    "strData : strResponse"};
// Class notices: built into a request of their own in downloadListStep rather than with
// stepRequest.
const ListStep kNotice {STClassNotice, "GetAnnouncement", "Announcement", "Announcement", "ClassNotice",
    "第六步：准备下载  班级公告", "正在下载  班级公告...", "下载  班级公告  完成!", "下载  班级公告  失败!",
    "DownloadClassNotice: ", "DownloadClassNotice-xml: ", "DownloadClassNotice", "strData : strResponse"};

// Title of error.log records for reading attachments that were refused or did not arrive.
const QString kReadingAttachmentTitle = QStringLiteral("推荐阅读资源： ");

// One row to store, with what its error record names.
struct ListRow {
    // Item key; the old row with this PKID and the current user is deleted before the new one is
    // inserted.
    qint32 pkid = 0;
    // Column values in the order the insert statement lists them.
    db::Params values;
    QString attachment; // reading: AttachmentPath as listed
    QString context; // homework: the item's texts for its error record
};

// A null value adds no column, so the insert statement leaves that column to the table's default
// rather than writing a null.
void addValue(db::Params &p, const char *column, const QVariant &v)
{
    if (!v.isNull())
        p.append({QString::fromLatin1(column), v});
}

// Reads one item into row; false when the item is left for a later run (homework published
// for later). Conversion failures show in r.
bool readListItem(TSynType kind, ItemReader &r, const QDateTime &now, ListRow &row)
{
    // Every row is stored under the logged-in user.
    const QString user = g_CurUserId.get();
    db::Params &p = row.values;
    switch (kind) {
    case STHomework: {
        // Built before any field is converted so that the error record of a failing item still
        // names its subject and dates.
        row.context = kCrLf + QStringLiteral("Subject: ") + r.text("Subject") + kCrLf + QStringLiteral("CreateDate: ")
            + r.text("CreateDate") + kCrLf + QStringLiteral("DownDate: ") + r.text("DownDate") + kCrLf;
        const QDateTime down = r.date("DownDate");
        // A homework item whose DownDate falls on a later day than today is skipped, not failed;
        // the day comparison runs only when the reader has no error, since a bad date already
        // shows as one.
        if (r.ok() && dayMs(down) > dayMs(now))
            return false;
        // A PkId that is missing or not an integer is a conversion failure and ends the reading of
        // the whole list.
        row.pkid = r.strictInt("PkId");
        addValue(p, "UserId", user);
        addValue(p, "PKID", row.pkid);
        addValue(p, "Subject", r.optionalInt("Subject"));
        addValue(p, "Title", r.text("Title"));
        addValue(p, "Content", r.text("Content"));
        addValue(p, "PublishMan", r.text("PublishMan"));
        addValue(p, "PublishDate", r.date("CreateDate"));
        addValue(p, "FtpDownDate", down);
        QString fileName = r.text("FileName");
        if (!fileName.isEmpty())
            addValue(p, "FileName", fileName.replace('@', '\\'));
        addValue(p, "ColumnType", r.strictInt("ColumnType"));
        // New homework starts with status 0.
        addValue(p, "CStatus", 0);
        return true;
    }
    case STReCommandReading:
        row.pkid = r.strictInt("PkId");
        addValue(p, "UserId", user);
        addValue(p, "PKID", row.pkid);
        addValue(p, "Title", r.text("Title"));
        addValue(p, "Content", r.text("ContentInfo"));
        addValue(p, "PublishMan", r.text("TeacherName"));
        addValue(p, "FtpDownDate", r.date("DownDate"));
        addValue(p, "PublishDate", r.date("CreateDate"));
        addValue(p, "readStatus", 0);
        // Only kept here; fetchReadingAttachments turns it into the AttachFile and LocalFileName
        // columns once the file's stored path is known.
        row.attachment = r.text("AttachmentPath");
        return true;
    // Every kind other than homework and reading is read as a notice.
    default: // STClassNotice
        row.pkid = r.strictInt("PkId");
        addValue(p, "UserId", user);
        addValue(p, "PKID", row.pkid);
        addValue(p, "Title", r.text("Title"));
        addValue(p, "Content", r.text("Body"));
        addValue(p, "PublishMan", r.text("Autor"));
        addValue(p, "PublishDate", r.date("CreateDate"));
        addValue(p, "FtpDownDate", r.date("DownDate"));
        addValue(p, "readStatus", 0);
        return true;
    }
}

// Named parameters follow the column names; for UserId and PKID this gives "insert into
// Homework(UserId, PKID) values(:UserId, :PKID)".
QString insertStatement(const QString &table, const db::Params &values)
{
    QStringList columns, names;
    for (const auto &[column, value] : values) {
        columns << column;
        names << QLatin1Char(':') + column;
    }
    return QStringLiteral("insert into %1(%2) values(%3)")
        .arg(table, columns.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
}

// "RecommandRead\<user>\<yyyy-MM-dd>" + the listed path: the reading attachment's stored path.
QString readingPrefix(const QDateTime &day)
{
    // No backslash follows the day, so the listed path, usually starting with "/", supplies the
    // separator once attachmentPath turns it into "\".
    return QStringLiteral("RecommandRead\\") + g_CurUserId.get() + QLatin1Char('\\')
        + day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Fetches the listed attachments of a reading reply, before anything is written. The row
// records the attachment's path whether or not it arrived; one that did not is logged and
// fetched by the next run (fetchPendingReading).
void fetchReadingAttachments(TDownloadMgr &mgr, const QString &root, QList<ListRow> &rows)
{
    // The day folder is today's, so items fetched on different days land in different folders.
    const QString prefix = readingPrefix(base::now());
    for (ListRow &row : rows) {
        // Items that list no attachment get no file columns.
        if (row.attachment.trimmed().isEmpty())
            continue;
        const QString relative = attachmentPath(prefix, row.attachment);
        // A refused name is logged with NULs made visible, and the row is stored without file
        // columns, so no later run retries it.
        if (relative.isEmpty()) {
            WriteLog(kErrorLog, kReadingAttachmentTitle,
                root + printable(row.attachment) + QStringLiteral("refused file name"));
            continue;
        }
        // The path is recorded before the fetch: a row whose file did not arrive still names it,
        // and fetchPendingReading finds the missing file on a later run.
        addValue(row.values, "AttachFile", relative);
        addValue(row.values, "LocalFileName", relative);
        QString error;
        // The URL is the server root from the parameters plus the path exactly as listed.
        if (!fetchAttachment(mgr, root + row.attachment, relative, error))
            WriteLog(kErrorLog, kReadingAttachmentTitle, root + row.attachment + error);
    }
}

// Attachments of stored reading items (of the last 14 days) whose file never arrived: the
// listed path is the stored one after the day folder.
void fetchPendingReading(TDownloadMgr &mgr, db::Connection &cnn, const QString &root, const QSet<qint32> &handled)
{
    db::Recordset rs;
    // Only items whose FtpDownDate lies within the last 14 days are retried.
    const QDateTime since = base::now().addDays(-kWindowDays);
    // If the query cannot be opened the retry is skipped without a log record.
    if (!rs.open(cnn,
            QStringLiteral("select PKID, LocalFileName from RecommandReading where UserId=:user and "
                           "LocalFileName is not null and LocalFileName<>'' and FtpDownDate>=:since"),
            {{QStringLiteral("user"), g_CurUserId.get()}, {QStringLiteral("since"), since}}))
        return;
    const QString folder = QStringLiteral("RecommandRead\\");
    for (rs.first(); !rs.eof(); rs.next()) {
        // Items just stored from this run's reply already had their fetch tried by
        // fetchReadingAttachments.
        if (handled.contains(rs.field(QStringLiteral("PKID")).asInteger()))
            continue;
        const QString relative = rs.field(QStringLiteral("LocalFileName")).asString();
        // Skips files that already exist and paths that are unsafe or not below "RecommandRead\",
        // since the listed path could not be rebuilt from those.
        if (QFileInfo::exists(base::programPath(relative)) || !base::isSafeRelativeName(relative)
            || !relative.startsWith(folder, Qt::CaseInsensitive))
            continue;
        // The first backslash after "RecommandRead\" ends the user folder; the ten-character day
        // follows it.
        const int userEnd = relative.indexOf('\\', folder.size());
        const int dayLength = 10; // yyyy-MM-dd
        // The stored path must hold at least one character after the day, or there is nothing to
        // fetch.
        if (userEnd < 0 || relative.size() <= userEnd + 1 + dayLength)
            continue;
        const QString listed = relative.mid(userEnd + 1 + dayLength).replace('\\', '/');
        QString error;
        if (!fetchAttachment(mgr, root + listed, relative, error))
            WriteLog(kErrorLog, kReadingAttachmentTitle, root + listed + error);
    }
}

// ---------------------------------------------------------------------------------------
// Teacher replies

struct ReplyItem {
    // An item of the teacher-reply list, matched to the stored question by its ask date.
    QDateTime askDate;
    QString ask;
    QVariant subject;
    QString answer;
    QDateTime answerDate;
    QString replyAttach;
    QString askAttach;
    // Set only by DownloadTeacherReply's picture pass, and only when the fetch succeeded.
    QString picture; // the fetched picture's stored path; empty when none arrived
};

// What findQuestion reports of the matching stored question; found stays false when none matches.
struct StoredQuestion {
    bool found = false;
    qint64 rowid = 0;
    // Stored answer date as a day number, compared with the item's through sameDay.
    double answerDate = 0;
    QString replyAttach;
};

// The student's stored question asked at askDate. Stored ask dates may carry a fraction of
// a second that the platform's text does not.
bool findQuestion(db::Connection &cnn, const QDateTime &askDate, StoredQuestion &q, QString &error)
{
    // The match window runs from half a millisecond before the ask date up to half a millisecond
    // before the next second, so a stored date of the same second with a fraction still matches.
    const double day = base::toJetDay(askDate);
    db::Recordset rs;
    if (!rs.open(cnn,
            QStringLiteral("select rowid as rid, AnswerDate, ReplyAttach from Questions where UserId=:user and "
                           "AskDate>=:lo and AskDate<:hi order by AskDate limit 1"),
            {{QStringLiteral("user"), g_CurUserId.get()}, {QStringLiteral("lo"), day - kHalfMsInDays},
                {QStringLiteral("hi"), day + kSecondInDays - kHalfMsInDays}})) {
        // On a failed query q is left as it was and the caller gets the database error.
        error = rs.lastError();
        return false;
    }
    q = {};
    // No match is not an error: true with found false tells storeReply to insert a new row.
    if (rs.isEmpty())
        return true;
    // With several rows in the window the earliest ask date wins, because of the order and limit.
    rs.first();
    q.found = true;
    q.rowid = rs.field(QStringLiteral("rid")).asLargeInt();
    q.answerDate = rs.field(QStringLiteral("AnswerDate")).asFloat();
    q.replyAttach = rs.field(QStringLiteral("ReplyAttach")).asString();
    return true;
}

bool answerChanged(const StoredQuestion &q, const ReplyItem &item)
{
    // The answer counts as changed when its date differs from the stored one by half a millisecond
    // or more.
    return !sameDay(q.answerDate, base::toJetDay(item.answerDate));
}

// Whether the stored question still lacks the picture the item names.
bool lacksPicture(const StoredQuestion &q, const ReplyItem &item)
{
    // An item that names no picture never lacks one.
    if (item.replyAttach.trimmed().isEmpty())
        return false;
    // Stored picture paths end in "\Reply\" plus the listed name with backslashes, which is how
    // attachmentPath built them.
    QString name = item.replyAttach;
    name.replace('/', '\\');
    // The picture is still needed when none is stored, when the stored path names a different
    // file, or when the file has gone from the disk.
    return q.replyAttach.isEmpty() || !q.replyAttach.endsWith(QStringLiteral("\\Reply\\") + name, Qt::CaseInsensitive)
        || !QFileInfo::exists(base::programPath(q.replyAttach));
}

// Writes one item; false with error when the statement failed. changed: a row was added or
// its answer updated.
bool storeReply(
    db::Connection &cnn, const ReplyItem &item, const QString &askAttachPrefix, bool &changed, QString &error)
{
    // Reset first so a failed lookup or statement never reports a change.
    changed = false;
    StoredQuestion q;
    if (!findQuestion(cnn, item.askDate, q, error))
        return false;
    // Whether the item names a picture, fetched or not.
    const bool named = !item.replyAttach.trimmed().isEmpty();
    // A named picture that did not arrive leaves the path empty, so the next run fetches it.
    const QVariant picture = item.picture.isEmpty() ? QVariant() : QVariant(item.picture);
    // A question the student has no row for is inserted with status 2, the status an answered row
    // also gets.
    if (!q.found) {
        db::Params p;
        addValue(p, "UserId", g_CurUserId.get());
        addValue(p, "Ask", item.ask);
        addValue(p, "Subject1", item.subject);
        addValue(p, "AskDate", item.askDate);
        addValue(p, "Answer", item.answer);
        addValue(p, "AnswerDate", item.answerDate);
        addValue(p, "ReplyAttach", picture);
        addValue(p, "quesStatus", 2);
        // The ask attachment is not fetched; only its path below the day folder's Ask folder is
        // recorded.
        if (!item.askAttach.trimmed().isEmpty())
            addValue(p, "AskAttach", askAttachPrefix + item.askAttach);
        if (cnn.execute(insertStatement(QStringLiteral("Questions"), p), p) < 0) {
            error = cnn.lastError();
            return false;
        }
        changed = true;
        return true;
    }
    // Updates address the row through the rowid that findQuestion selected.
    db::Params p {{QStringLiteral("rid"), q.rowid}};
    QString sets;
    // A changed answer rewrites answer, date and status; ReplyAttach is rewritten only when the
    // item names a picture, and then to null if it did not arrive.
    if (answerChanged(q, item)) {
        sets = QStringLiteral("Answer=:Answer, AnswerDate=:AnswerDate, quesStatus=2");
        p << qMakePair(QStringLiteral("Answer"), QVariant(item.answer))
          << qMakePair(QStringLiteral("AnswerDate"), QVariant(item.answerDate));
        if (named) {
            sets += QStringLiteral(", ReplyAttach=:ReplyAttach");
            p << qMakePair(QStringLiteral("ReplyAttach"), picture);
        }
        // Only a new or re-answered question counts toward the download statistics.
        changed = true;
    } else if (!item.picture.isEmpty()) {
        // The answer was stored before; only its picture arrived now.
        sets = QStringLiteral("ReplyAttach=:ReplyAttach");
        // Fills in a picture that an earlier run failed to fetch, without counting the row as
        // changed.
        p << qMakePair(QStringLiteral("ReplyAttach"), picture);
    } else {
        // Nothing changed and no picture arrived: the row stays as it is and no statement runs.
        return true;
    }
    if (cnn.execute(QStringLiteral("update Questions set ") + sets + QStringLiteral(" where rowid=:rid"), p) < 0) {
        error = cnn.lastError();
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------

StepResult TDownloadCenter::DownloadPaper()
{
    // Only one run of a kind at a time: the guard takes the kind's busy bit and releases it on
    // every return.
    const SynBusyGuard busy(g_SynBusy, STPaper);
    if (!busy.acquired())
        return StepResult::AlreadyRunning;

    // The paper step announces itself before it asks for its date window.
    ShowInfo(QStringLiteral("第四步：准备下载试卷"), false);
    QDateTime BeginDate = zeroSyncDate();
    QDateTime ServerTime = zeroSyncDate();
    QDateTime SynBeginDate = zeroSyncDate();
    GetSynDates(STPaper, BeginDate, ServerTime, SynBeginDate);
    // A window that ends before it begins ends the step without a call.
    if (!steps::windowInOrder(BeginDate, ServerTime))
        return StepResult::Finished;

    // Papers are asked for with Subject 0 added to the common window request.
    const QString request = stepRequest(QStringLiteral("ExaminationPaper"), BeginDate, ServerTime, SynBeginDate,
        QStringLiteral("<Subject>0</Subject>"));
    ShowInfo(QStringLiteral("获得下载试卷列表..."), false);
    const std::optional<QString> reply
        = callService(QStringLiteral("GetExaminationPaper"), request, QStringLiteral("DownloadPaper"));
    // A failed call was already logged by callService.
    if (!reply)
        return StepResult::Finished;
    WriteLog(QStringLiteral("Download.log"), QStringLiteral("Response : strData"), *reply + kCrLf + request);
    ShowInfo(reply->isEmpty() ? QStringLiteral("失败!") : QStringLiteral("完成!"), true);
    // An empty or blank reply ends the step after the exchange is logged.
    if (reply->trimmed().isEmpty())
        return StepResult::Finished;

    pugi::xml_document doc;
    QString xmlError;
    if (!loadReply(*reply, doc, xmlError)) {
        WriteLog(kErrorLog, QStringLiteral("DownloadPaper"), xmlError + kCrLf + request + kCrLf + *reply);
        return StepResult::Finished;
    }
    // A reply whose status is "1" is the service's failure; the step ends without reading items.
    if (replyResult(doc) == QLatin1String("1"))
        return StepResult::Finished;

    // One paper or question that does not convert drops the whole list.
    QList<TDownloadPaperInfo> papers;
    // Taken once so every item in the reply is judged against the same day.
    const QDateTime now = base::now();
    for (const pugi::xml_node &node : listItems(doc, "PaperList")) {
        ItemReader r(node);
        TDownloadPaperInfo paper;
        paper.DownDate = r.date("DownDate");
        // A paper published for a later day is skipped only when its DownDate converted.
        if (r.ok() && dayMs(paper.DownDate) > dayMs(now))
            continue; // published for later: a later run takes it
        paper.EP_Code = r.strictInt("EP_Code");
        paper.Subject_Id = r.strictInt("Subject_Id");
        paper.Grade_Id = r.strictInt("Grade_Id");
        paper.EP_Title = r.text("EP_Title");
        paper.EP_Count = r.strictInt("EP_Count");
        // The file size may be missing or malformed; it becomes 0 instead of failing the paper.
        paper.EP_FileSize = r.lenientInt("EP_FileSize", 0);
        paper.EP_FTPFileName = r.text("EP_FTPFileName");
        paper.EP_FTPFileLocal = r.text("EP_FTPFileLocal");
        paper.EP_ExamTime = r.strictInt("EP_ExamTime");
        paper.EP_TotalPoints = r.strictInt("EP_TotalPoints");
        paper.PublishDate = r.date("CreateDate");
        paper.EP_FingerKey = r.text("EP_FingerKey");
        paper.EP_CreateTime = r.date("EP_CreateTime");
        paper.EP_Author = r.text("EP_Author");
        // New papers start as not yet downloaded; the download manager fetches their files.
        paper.IsSuccessed = 0;
        QString questionError;
        // Only element children of the paper's Questions element are read; text and comments
        // between them are passed over.
        for (const pugi::xml_node &qn : node.child("Questions").children()) {
            if (qn.type() != pugi::node_element)
                continue;
            ItemReader qr(qn);
            TQuesInfo q;
            q.EQ_Code = qr.strictInt("EQ_Code");
            q.Epeq_Serial = qr.strictInt("Epeq_Serial");
            q.Epeq_Point = qr.strictInt("Epeq_Point");
            q.EQ_FtpPath = qr.text("EQ_FtpPath");
            q.EQ_FtpFileName = qr.text("EQ_FtpFileName");
            q.EQ_Zkg = qr.strictInt("EQ_Zkg");
            // The first question that does not convert stops the question list and, below, the
            // whole step.
            if (!qr.ok()) {
                questionError = qr.error();
                break;
            }
            paper.Ques << q;
        }
        // A failure in the paper's own fields is reported before one in its questions; the record
        // adds the raw DownDate and EP_Code texts to identify the paper.
        if (!r.ok() || !questionError.isEmpty()) {
            WriteLog(kErrorLog, QStringLiteral("downloadPaper: "),
                (r.ok() ? questionError : r.error()) + r.text("DownDate") + r.text("EP_Code"));
            return StepResult::Finished;
        }
        papers << paper;
    }
    // Papers that read cleanly are handed to the download manager in one call; with none, nothing
    // is shown.
    if (!papers.isEmpty()) {
        ShowInfo(QStringLiteral("开始下载试卷..."), false);
        FDownloadMgr->DownloadPaper(papers);
        ShowInfo(QStringLiteral("完成!"), true);
    }
    return StepResult::Finished;
}

StepResult TDownloadCenter::DownLoadHomework()
{
    // Homework, reading and notices share downloadListStep and differ only by their ListStep
    // record.
    return downloadListStep(STHomework);
}

StepResult TDownloadCenter::DownloadReadingBook()
{
    return downloadListStep(STReCommandReading);
}

StepResult TDownloadCenter::DownloadClassNotice()
{
    return downloadListStep(STClassNotice);
}

StepResult TDownloadCenter::downloadListStep(TSynType Kind)
{
    // Homework and reading choose their records by kind; every other kind uses the notice record.
    const ListStep &s = Kind == STHomework ? kHomework : Kind == STReCommandReading ? kReading : kNotice;
    const SynBusyGuard busy(g_SynBusy, Kind);
    if (!busy.acquired())
        return StepResult::AlreadyRunning;

    QDateTime BeginDate = zeroSyncDate();
    QDateTime ServerTime = zeroSyncDate();
    QDateTime SynBeginDate = zeroSyncDate();
    // These steps accept any window and announce themselves only after it is read.
    GetSynDates(Kind, BeginDate, ServerTime, SynBeginDate);
    ShowInfo(QString::fromUtf8(s.opening), false);
    ShowInfo(QString::fromUtf8(s.working), false);

    // Notices ignore the begin and end dates: they are sent empty and only SynBeginTime bounds the
    // list.
    const TUserInfo user = g_UserInfo.get();
    // Notices are bounded by SynBeginTime alone.
    const QString request = Kind == STClassNotice
        ? QStringLiteral("<Announcement><UserId>") + user.g_UserId + QStringLiteral("</UserId><PassWord>")
            + user.g_Password + QStringLiteral("</PassWord><BeginDate></BeginDate><EndDate></EndDate><SynBeginTime>")
            + syncDateText(SynBeginDate) + QStringLiteral("</SynBeginTime></Announcement>")
        : stepRequest(QString::fromLatin1(s.root), BeginDate, ServerTime, SynBeginDate);
    const std::optional<QString> reply
        = callService(QString::fromLatin1(s.operation), request, QString::fromLatin1(s.callTitle));
    // A failed call or a blank reply ends the step quietly; the call's own failure is logged by
    // callService.
    if (!reply || reply->trimmed().isEmpty())
        return StepResult::Finished;

    pugi::xml_document doc;
    QString xmlError;
    if (!loadReply(*reply, doc, xmlError)) {
        // Only the reading step adds the request to the record of a reply that is not XML.
        WriteLog(kErrorLog, QString::fromLatin1(s.xmlTitle),
            Kind == STReCommandReading ? xmlError + kCrLf + request + kCrLf + *reply : xmlError + *reply);
        return StepResult::Finished;
    }
    if (replyResult(doc) == QLatin1String("1"))
        return StepResult::Finished;
    // The exchange is logged only once the reply parsed and its status is not "1"; homework logs
    // the reply first, the others the request first.
    WriteLog(QStringLiteral("Download.log"), QString::fromLatin1(s.exchangeTitle),
        Kind == STHomework ? *reply + kCrLf + request : request + kCrLf + *reply);

    const QString itemTitle = QString::fromLatin1(s.itemTitle);
    QList<ListRow> rows;
    bool ok = true;
    const QDateTime now = base::now();
    // The first item that does not convert ends the reading; its error record carries the homework
    // context, which is empty for the other kinds.
    for (const pugi::xml_node &node : listItems(doc, s.listElement)) {
        ItemReader r(node);
        ListRow row;
        const bool take = readListItem(Kind, r, now, row);
        if (!r.ok()) {
            WriteLog(kErrorLog, itemTitle, r.error() + row.context);
            ok = false;
            break;
        }
        if (take)
            rows << row;
    }

    // The reading server root is read once and used both for this reply's attachments and for the
    // pending ones.
    const QString readingRoot
        = Kind == STReCommandReading ? FCommon->GetParamValue(QStringLiteral("ReadingFtpServer")) : QString();
    // Attachments are fetched before the transaction, so a failed write leaves files on the disk
    // that no row names yet.
    if (ok && Kind == STReCommandReading)
        fetchReadingAttachments(*FDownloadMgr, readingRoot, rows);

    // The whole reply in one transaction: a failure anywhere stores none of it, so the date
    // window stays where it was and the next run asks for the same items again.
    if (ok) {
        db::Connection &cnn = Fcnn;
        const QString table = QString::fromLatin1(s.table);
        QString error;
        QString title = itemTitle;
        QString context;
        // A transaction that cannot start is reported like a failed statement.
        if (!cnn.beginTransaction()) {
            error = cnn.lastError();
        } else {
            for (const ListRow &row : rows) {
                // Delete and insert per item, so an item the service sends again replaces its
                // stored row rather than doubling it.
                if (cnn.execute(QStringLiteral("delete from %1 where UserId=:user and PKID=:pid").arg(table),
                        {{QStringLiteral("user"), g_CurUserId.get()}, {QStringLiteral("pid"), row.pkid}})
                    < 0) {
                    error = cnn.lastError();
                    if (Kind == STHomework)
                        title = QStringLiteral("DownLoadHomework.search.PkId");
                    break;
                }
                if (cnn.execute(insertStatement(table, row.values), row.values) < 0) {
                    error = cnn.lastError();
                    // Only a failed insert adds the item's context to the error record.
                    context = row.context;
                    break;
                }
            }
            // Any failure, including in commit, rolls back every row of the reply.
            if (error.isEmpty() && !cnn.commit())
                error = cnn.lastError();
            if (!error.isEmpty())
                cnn.rollback();
        }
        if (!error.isEmpty()) {
            WriteLog(kErrorLog, title, error + context);
            ok = false;
        }
    }

    // The statistics grow by the number of items stored, skipped homework excluded.
    if (ok) {
        ShowInfo(QString::fromUtf8(s.done), true);
        if (FDownloadMgr->FcountObj)
            FDownloadMgr->FcountObj->InCrease(Kind, int(rows.size()));
    } else {
        ShowInfo(QString::fromUtf8(s.failed), true);
    }

    if (Kind == STReCommandReading) {
        QSet<qint32> handled;
        for (const ListRow &row : rows)
            handled.insert(row.pkid);
        // The pending retry runs even when storing failed; then no item is excluded, since none of
        // this reply's rows were kept.
        fetchPendingReading(*FDownloadMgr, Fcnn, readingRoot, ok ? handled : QSet<qint32>());
    }
    return StepResult::Finished;
}

StepResult TDownloadCenter::DownloadTeacherReply()
{
    // Same busy-bit rule as the other steps, under the teacher-reply kind.
    const SynBusyGuard busy(g_SynBusy, STTeacherReply);
    if (!busy.acquired())
        return StepResult::AlreadyRunning;

    QDateTime BeginDate = zeroSyncDate();
    QDateTime ServerTime = zeroSyncDate();
    QDateTime SynBeginDate = zeroSyncDate();
    GetSynDates(STTeacherReply, BeginDate, ServerTime, SynBeginDate);
    // The window request is built before the progress lines; this step accepts any window.
    const QString request = stepRequest(QStringLiteral("DownLoad"), BeginDate, ServerTime, SynBeginDate);
    ShowInfo(QStringLiteral("第二步：准备下载  老师答疑内容"), false);
    ShowInfo(QStringLiteral("正在下载  老师答疑内容..."), false);

    const std::optional<QString> reply
        = callService(QStringLiteral("GetQuestions"), request, QStringLiteral("DownloadTeacherReply: "));
    if (!reply || reply->trimmed().isEmpty())
        return StepResult::Finished;
    pugi::xml_document doc;
    QString xmlError;
    if (!loadReply(*reply, doc, xmlError)) {
        WriteLog(kErrorLog, QStringLiteral("DownloadTeacherReply.XML: "), xmlError + kCrLf + *reply);
        return StepResult::Finished;
    }
    if (replyResult(doc) == QLatin1String("1"))
        return StepResult::Finished;
    // Logged only after the reply parsed and was not the failure "1".
    WriteLog(QStringLiteral("Download.log"), QStringLiteral("strResponse :  strData"), *reply + kCrLf + request);

    const QString title = QStringLiteral("DownloadTeacherReply: ");
    QString error;
    QList<ReplyItem> items;
    // The first question that does not convert sets error, and the step then stores nothing.
    for (const pugi::xml_node &node : listItems(doc, "Questions")) {
        ItemReader r(node);
        ReplyItem item;
        item.askDate = r.date("AskDate");
        item.ask = r.text("Ask");
        item.subject = r.optionalInt("Subject");
        item.answer = r.text("Answer");
        item.answerDate = r.date("AnswerDate");
        item.replyAttach = r.text("ReplyAttach");
        item.askAttach = r.text("AskAttach");
        if (!r.ok()) {
            error = r.error();
            break;
        }
        items << item;
    }

    // Pictures first, and only for rows that will change or still lack theirs.
    const QString user = g_CurUserId.get();
    // Pictures and ask attachments of this run go to "Question\<user>\<yyyyMMdd>"; the day folder
    // has no dashes, unlike the reading one.
    const QString today = base::now().toString(QStringLiteral("yyyyMMdd"));
    const QString dayFolder = QStringLiteral("Question\\") + user + QLatin1Char('\\') + today;
    if (error.isEmpty()) {
        // Picture URLs are the ReplyQuesPicServer parameter, the user's id, a slash and the name
        // as listed.
        const QString root = FCommon->GetParamValue(QStringLiteral("ReplyQuesPicServer")) + g_UserInfo.get().g_UserId
            + QLatin1Char('/');
        for (ReplyItem &item : items) {
            if (item.replyAttach.trimmed().isEmpty())
                continue;
            StoredQuestion q;
            // A failed lookup sets error, which ends the picture pass and skips the store.
            if (!findQuestion(Fcnn, item.askDate, q, error))
                break;
            // Skipped when the stored row keeps its answer and already has this picture on disk; a
            // new question or a changed answer always fetches.
            if (q.found && !answerChanged(q, item) && !lacksPicture(q, item))
                continue;
            const QString relative = attachmentPath(dayFolder + QStringLiteral("\\Reply\\"), item.replyAttach);
            QString fetchError;
            // Refused names and failed fetches both leave picture empty and are logged, so
            // storeReply writes no picture path and the next run tries again.
            if (relative.isEmpty())
                fetchError = QStringLiteral("refused file name ") + printable(item.replyAttach);
            else if (fetchAttachment(*FDownloadMgr, root + item.replyAttach, relative, fetchError))
                item.picture = relative;
            if (item.picture.isEmpty())
                WriteLog(kErrorLog, title,
                    QStringLiteral("下载老师回复图片失败！") + root + item.replyAttach + kCrLf + fetchError);
        }
    }

    // Rows inserted or re-answered; a picture filled in on its own does not count.
    int count = 0;
    if (error.isEmpty()) {
        db::Connection &cnn = Fcnn;
        if (!cnn.beginTransaction()) {
            error = cnn.lastError();
        } else {
            const QString askAttachPrefix = dayFolder + QStringLiteral("\\Ask\\");
            for (const ReplyItem &item : items) {
                bool changed = false;
                // The first failing item ends the loop with error set, and the rollback below
                // drops every item already written.
                if (!storeReply(cnn, item, askAttachPrefix, changed, error))
                    break;
                count += changed ? 1 : 0;
            }
            if (error.isEmpty() && !cnn.commit())
                error = cnn.lastError();
            if (!error.isEmpty())
                cnn.rollback();
        }
    }

    // Any read, lookup or store error ends the step here, before the statistics and before the
    // acknowledgement.
    if (!error.isEmpty()) {
        WriteLog(kErrorLog, title, error);
        ShowInfo(QStringLiteral("下载  老师答疑内容  出错!"), true);
        return StepResult::Finished;
    }
    ShowInfo(QStringLiteral("下载  老师答疑内容  完成!"), true);
    if (FDownloadMgr->FcountObj)
        FDownloadMgr->FcountObj->InCrease(STTeacherReply, count);

    // Only a stored reply is acknowledged: the platform must not take a failed download for
    // a delivered one.
    NewRemoteCommon()->PostData(FCommon->GetParamValue(QStringLiteral("WebServer"))
            + FCommon->GetParamValue(QStringLiteral("UrlDownloadComplete")),
        QStringLiteral("<DownloadComplete><UserId>") + g_UserInfo.get().g_UserId
            + QStringLiteral("</UserId></DownloadComplete>"));
    // Reached only after a commit, so the acknowledgement posted just above follows a stored
    // reply.
    return StepResult::Finished;
}
