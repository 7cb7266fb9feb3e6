#include "client/sync/TeacherReplyStep.h"

#include "client/data/Common.h"
#include "client/data/DataInterface.h"
#include "client/sync/DownloadMgr.h"
#include "client/sync/DownloadStatistics.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/base/XmlText.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

#include <QFileInfo>

#include <cmath>

using steps::addValue;
using steps::kErrorLog;

namespace {

constexpr double kHalfMsInDays = 0.5 / 86400000.0;
constexpr double kSecondInDays = 1.0 / 86400.0;

bool sameDay(double a, double b)
{
    return std::fabs(a - b) < kHalfMsInDays;
}

struct ReplyItem {
    QDateTime askDate;
    QString ask;
    QVariant subject;
    QString answer;
    QDateTime answerDate;
    QString replyAttach;
    QString askAttach;
    QString picture; // the fetched picture's stored path; empty when none arrived
};

struct StoredQuestion {
    bool found = false;
    qint64 rowid = 0;
    double answerDate = 0;
    QString replyAttach;
};

// The student's stored question asked at askDate. Stored ask dates may carry a fraction of
// a second that the platform's text does not.
bool findQuestion(db::Connection &cnn, const QDateTime &askDate, StoredQuestion &q, QString &error)
{
    const double day = base::toJetDay(askDate);
    db::Recordset rs;
    if (!rs.open(cnn,
            QStringLiteral("select rowid as rid, AnswerDate, ReplyAttach from Questions where UserId=:user and "
                           "AskDate>=:lo and AskDate<:hi order by AskDate limit 1"),
            {{QStringLiteral("user"), g_CurUserId.get()}, {QStringLiteral("lo"), day - kHalfMsInDays},
                {QStringLiteral("hi"), day + kSecondInDays - kHalfMsInDays}})) {
        error = rs.lastError();
        return false;
    }
    q = {};
    if (rs.isEmpty())
        return true;
    rs.first();
    q.found = true;
    q.rowid = rs.field(QStringLiteral("rid")).asLargeInt();
    q.answerDate = rs.field(QStringLiteral("AnswerDate")).asFloat();
    q.replyAttach = rs.field(QStringLiteral("ReplyAttach")).asString();
    return true;
}

bool answerChanged(const StoredQuestion &q, const ReplyItem &item)
{
    return !sameDay(q.answerDate, base::toJetDay(item.answerDate));
}

// Whether the stored question still lacks the picture the item names.
bool lacksPicture(const StoredQuestion &q, const ReplyItem &item)
{
    if (item.replyAttach.trimmed().isEmpty())
        return false;
    QString name = item.replyAttach;
    name.replace('/', '\\');
    return q.replyAttach.isEmpty() || !q.replyAttach.endsWith(QStringLiteral("\\Reply\\") + name, Qt::CaseInsensitive)
        || !QFileInfo::exists(base::programPath(q.replyAttach));
}

// Writes one item; false with error when the statement failed. changed: a row was added or
// its answer updated.
bool storeReply(
    db::Connection &cnn, const ReplyItem &item, const QString &askAttachPrefix, bool &changed, QString &error)
{
    changed = false;
    StoredQuestion q;
    if (!findQuestion(cnn, item.askDate, q, error))
        return false;
    const bool named = !item.replyAttach.trimmed().isEmpty();
    // A named picture that did not arrive leaves the path empty, so the next run fetches it.
    const QVariant picture = item.picture.isEmpty() ? QVariant() : QVariant(item.picture);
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
        if (!item.askAttach.trimmed().isEmpty())
            addValue(p, "AskAttach", askAttachPrefix + item.askAttach);
        if (db::insertRow(cnn, QStringLiteral("Questions"), p) < 0) {
            error = cnn.lastError();
            return false;
        }
        changed = true;
        return true;
    }
    db::Params p {{QStringLiteral("rid"), q.rowid}};
    QString sets;
    if (answerChanged(q, item)) {
        sets = QStringLiteral("Answer=:Answer, AnswerDate=:AnswerDate, quesStatus=2");
        p << qMakePair(QStringLiteral("Answer"), QVariant(item.answer))
          << qMakePair(QStringLiteral("AnswerDate"), QVariant(item.answerDate));
        if (named) {
            sets += QStringLiteral(", ReplyAttach=:ReplyAttach");
            p << qMakePair(QStringLiteral("ReplyAttach"), picture);
        }
        changed = true;
    } else if (!item.picture.isEmpty()) {
        // The answer was stored before; only its picture arrived now.
        sets = QStringLiteral("ReplyAttach=:ReplyAttach");
        p << qMakePair(QStringLiteral("ReplyAttach"), picture);
    } else {
        return true;
    }
    if (cnn.execute(QStringLiteral("update Questions set ") + sets + QStringLiteral(" where rowid=:rid"), p) < 0) {
        error = cnn.lastError();
        return false;
    }
    return true;
}

} // namespace

StepResult TDownloadCenter::DownloadTeacherReply()
{
    return TeacherReplyStep(*this).run();
}

void TeacherReplyStep::afterWindow()
{
    m_centre.ShowInfo(QStringLiteral("第二步：准备下载  老师答疑内容"), false);
    m_centre.ShowInfo(QStringLiteral("正在下载  老师答疑内容..."), false);
}

StepResult TeacherReplyStep::replyNotXml(const QString &parseError)
{
    WriteLog(kErrorLog, QStringLiteral("DownloadTeacherReply.XML: "), parseError + kCrLf + m_reply);
    return StepResult::Finished;
}

StepResult TeacherReplyStep::takeItems(const pugi::xml_document &doc)
{
    const QString title = QStringLiteral("DownloadTeacherReply: ");
    const steps::ItemList<ReplyItem> list = steps::readItems<ReplyItem>(
        doc, "Questions", [](steps::ItemReader &r, const pugi::xml_node &, ReplyItem &item) {
            item.askDate = r.date("AskDate");
            item.ask = r.text("Ask");
            item.subject = r.optionalInt("Subject");
            item.answer = r.text("Answer");
            item.answerDate = r.date("AnswerDate");
            item.replyAttach = r.text("ReplyAttach");
            item.askAttach = r.text("AskAttach");
            return true;
        });
    QString error = list.error;
    QList<ReplyItem> items = list.items;
    db::Connection &cnn = m_centre.connection();
    const std::shared_ptr<ICommon> common = m_centre.common();

    // Pictures first, and only for rows that will change or still lack theirs.
    const QString user = g_CurUserId.get();
    const QString today = base::now().toString(QStringLiteral("yyyyMMdd"));
    const QString dayFolder = QStringLiteral("Question\\") + user + QLatin1Char('\\') + today;
    if (error.isEmpty()) {
        const QString root = common->GetParamValue(QStringLiteral("ReplyQuesPicServer")) + g_UserInfo.get().g_UserId
            + QLatin1Char('/');
        for (ReplyItem &item : items) {
            if (item.replyAttach.trimmed().isEmpty())
                continue;
            StoredQuestion q;
            if (!findQuestion(cnn, item.askDate, q, error))
                break;
            if (q.found && !answerChanged(q, item) && !lacksPicture(q, item))
                continue;
            const QString relative = steps::attachmentPath(dayFolder + QStringLiteral("\\Reply\\"), item.replyAttach);
            QString fetchError;
            if (relative.isEmpty())
                fetchError = QStringLiteral("refused file name ") + base::printableName(item.replyAttach);
            else if (steps::fetchAttachment(m_mgr, root + item.replyAttach, relative, fetchError))
                item.picture = relative;
            if (item.picture.isEmpty())
                WriteLog(kErrorLog, title,
                    QStringLiteral("下载老师回复图片失败！") + root + item.replyAttach + kCrLf + fetchError);
        }
    }

    int count = 0;
    if (error.isEmpty()) {
        db::Transaction tx(cnn);
        if (!tx.begun()) {
            error = tx.begun().error();
        } else {
            const QString askAttachPrefix = dayFolder + QStringLiteral("\\Ask\\");
            for (const ReplyItem &item : items) {
                bool changed = false;
                if (!storeReply(cnn, item, askAttachPrefix, changed, error))
                    break;
                count += changed ? 1 : 0;
            }
            if (error.isEmpty())
                error = tx.commitToDisk().error();
            // The acknowledgment below makes the platform drop the replies: a power cut
            // after it must not take them from the disk.
            if (error.isEmpty() && !tx.durable())
                error
                    = tx.notOnDisk().isEmpty() ? QStringLiteral("the replies are not stored for good") : tx.notOnDisk();
        }
    }

    if (!error.isEmpty()) {
        WriteLog(kErrorLog, title, error);
        m_centre.ShowInfo(QStringLiteral("下载  老师答疑内容  出错!"), true);
        return StepResult::Finished;
    }
    m_centre.ShowInfo(QStringLiteral("下载  老师答疑内容  完成!"), true);
    if (m_mgr.FcountObj)
        m_mgr.FcountObj->InCrease(STTeacherReply, count);

    // Only a stored reply is acknowledged: the platform must not take a failed download for
    // a delivered one.
    m_centre.NewRemoteCommon()->PostData(common->GetParamValue(QStringLiteral("WebServer"))
            + common->GetParamValue(QStringLiteral("UrlDownloadComplete")),
        QStringLiteral("<DownloadComplete><UserId>") + base::xmlEscaped(base::xmlCarried(g_UserInfo.get().g_UserId))
            + QStringLiteral("</UserId></DownloadComplete>"));
    return StepResult::Finished;
}
