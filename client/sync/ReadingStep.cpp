#include "client/sync/ReadingStep.h"

#include "client/data/Common.h"
#include "platform/base/Clock.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Recordset.h"
#include "platform/win/MessageBox.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <utility>

using steps::addValue;
using steps::kErrorLog;

namespace {

const ListStepTexts kReading {"GetRecommandation", "Recommandation", "Recommandation", "RecommandReading",
    "第五步：准备下载  推荐阅读", "正在下载  推荐阅读...", "下载  推荐阅读  完成!", "下载  推荐阅读  失败!",
    "DownloadReadingBook: ", "DownloadReadingBook-xml: ", "DownloadReadingBook", "strData : strResponse"};

const QString kAttachmentTitle = QStringLiteral("推荐阅读资源： ");
constexpr qint64 kWindowDays = 14;

// "RecommandRead\<user>\<yyyy-MM-dd>" + the listed path: the attachment's stored path.
QString readingPrefix(const QDateTime &day)
{
    return QStringLiteral("RecommandRead\\") + g_CurUserId.get() + QLatin1Char('\\')
        + day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Attachments of stored items (of the last 14 days) whose file never arrived: the listed
// path is the stored one after the day folder.
void fetchPending(TDownloadMgr &mgr, db::Connection &cnn, const QString &root, const QSet<qint32> &handled)
{
    db::Recordset rs;
    const QDateTime since = base::now().addDays(-kWindowDays);
    if (!rs.open(cnn,
            QStringLiteral("select PKID, LocalFileName from RecommandReading where UserId=:user and "
                           "LocalFileName is not null and LocalFileName<>'' and FtpDownDate>=:since"),
            {{QStringLiteral("user"), g_CurUserId.get()}, {QStringLiteral("since"), since}}))
        return;
    const QString folder = QStringLiteral("RecommandRead\\");
    for (rs.first(); !rs.eof(); rs.next()) {
        if (handled.contains(rs.field(QStringLiteral("PKID")).asInteger()))
            continue;
        const QString relative = rs.field(QStringLiteral("LocalFileName")).asString();
        if (QFileInfo::exists(base::programPath(relative)) || !base::isSafeRelativeName(relative)
            || !relative.startsWith(folder, Qt::CaseInsensitive))
            continue;
        const int userEnd = relative.indexOf('\\', folder.size());
        const int dayLength = 10; // yyyy-MM-dd
        if (userEnd < 0 || relative.size() <= userEnd + 1 + dayLength)
            continue;
        const QString listed = relative.mid(userEnd + 1 + dayLength).replace('\\', '/');
        QString error;
        if (!steps::fetchAttachment(mgr, root + listed, relative, error))
            WriteLog(kErrorLog, kAttachmentTitle, root + listed + error);
    }
}

} // namespace

StepResult TDownloadCenter::DownloadReadingBook()
{
    return ReadingStep(*this).run();
}

ReadingStep::ReadingStep(TDownloadCenter &centre) : ListStep(centre, STReCommandReading, kReading) { }

bool ReadingStep::readRow(steps::ItemReader &r, const QDateTime &, ListRow &row)
{
    row.pkid = r.strictInt("PkId");
    db::Params &p = row.values;
    addValue(p, "UserId", g_CurUserId.get());
    addValue(p, "PKID", row.pkid);
    addValue(p, "Title", r.text("Title"));
    addValue(p, "Content", r.text("ContentInfo"));
    addValue(p, "PublishMan", r.text("TeacherName"));
    addValue(p, "FtpDownDate", r.date("DownDate"));
    addValue(p, "PublishDate", r.date("CreateDate"));
    addValue(p, "readStatus", 0);
    row.attachment = r.text("AttachmentPath");
    return true;
}

StepResult ReadingStep::replyNotXml(const QString &parseError)
{
    WriteLog(kErrorLog, QString::fromLatin1(m_texts.xmlTitle), parseError + kCrLf + m_request + kCrLf + m_reply);
    return StepResult::Finished;
}

// The listed attachments are fetched before anything is written. The row records the
// attachment's path whether or not it arrived; one that did not is logged, asked about once
// the rows are stored, and fetched by the next run.
void ReadingStep::itemsRead(bool ok, QList<ListRow> &rows)
{
    m_root = m_centre.common()->GetParamValue(QStringLiteral("ReadingFtpServer"));
    if (!ok)
        return;
    const QString prefix = readingPrefix(base::now());
    for (ListRow &row : rows) {
        if (row.attachment.trimmed().isEmpty())
            continue;
        const QString relative = steps::attachmentPath(prefix, row.attachment);
        if (relative.isEmpty()) {
            WriteLog(kErrorLog, kAttachmentTitle,
                m_root + base::printableName(row.attachment) + QStringLiteral("refused file name"));
            continue;
        }
        addValue(row.values, "AttachFile", relative);
        addValue(row.values, "LocalFileName", relative);
        QString error;
        if (!steps::fetchAttachment(m_mgr, m_root + row.attachment, relative, error)) {
            WriteLog(kErrorLog, kAttachmentTitle, m_root + row.attachment + error);
            m_unfetched << m_root + row.attachment;
        }
    }
}

void ReadingStep::rowsStored(bool ok, const QList<ListRow> &rows)
{
    QSet<qint32> handled;
    for (const ListRow &row : rows)
        handled.insert(row.pkid);
    fetchPending(m_mgr, m_centre.connection(), m_root, ok ? handled : QSet<qint32>());
    askAboutUnfetched();
}

// One box for each listed attachment that did not arrive, once its item's rows are stored:
// the box waits for the student, and nothing of the database waits with it. Attachments
// fetched again for older items are only logged, or the same box would come back every
// cycle; and a program that is ending asks nothing.
void ReadingStep::askAboutUnfetched()
{
    const QStringList unfetched = std::exchange(m_unfetched, {});
    for (const QString &url : unfetched) {
        if (QThread::currentThread()->isInterruptionRequested())
            return;
        win::appMessageBox(QStringLiteral("请确认资源文件是否存在！") + kCrLf + url);
    }
}
