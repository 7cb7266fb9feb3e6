/*
 * Courseware on the DownloadStep skeleton: the hooks write progress lines, accept the window only
 * when the begin date and server time are in order, and turn the reply's Courseware items into
 * download records that DownloadKejian fetches and files.
 */
#include "client/sync/CoursewareStep.h"

#include "client/data/Common.h"
#include "client/sync/DownloadMgr.h"
#include "platform/base/Clock.h"

using steps::dayMs;

StepResult TDownloadCenter::DownloadDailyCoursewares(
    bool AutoFlag, const QDateTime &BeginTime, const QDateTime &EndTime, const QString &Subject)
{
    Q_UNUSED(AutoFlag);
    Q_UNUSED(BeginTime);
    Q_UNUSED(EndTime);
    Q_UNUSED(Subject);
    return CoursewareStep(*this).run();
}

void CoursewareStep::beforeWindow()
{
    m_centre.ShowInfo(QStringLiteral("第一步：准备下载课件"), false);
}

bool CoursewareStep::windowAccepted()
{
    return steps::windowInOrder(m_beginDate, m_serverTime);
}

void CoursewareStep::beforeCall()
{
    m_centre.ShowInfo(QStringLiteral("获得下载课件列表..."), false);
}

void CoursewareStep::replyArrived()
{
    logExchange(QStringLiteral("Response : strData"), true);
    // Appends to the line beforeCall began: an empty reply reads as failure.
    m_centre.ShowInfo(m_reply.isEmpty() ? QStringLiteral("失败!") : QStringLiteral("完成!"), true);
}

StepResult CoursewareStep::takeItems(const pugi::xml_document &doc)
{
    // One item that does not convert drops the whole list: nothing of this reply is fetched.
    const QDateTime now = base::now();
    const steps::ItemList<TDownloadInfo> list = steps::readItems<TDownloadInfo>(
        doc, "Courseware", [&](steps::ItemReader &r, const pugi::xml_node &node, TDownloadInfo &info) {
            info.DownDate = r.date("DownDate");
            if (!r.ok())
                return false;
            if (dayMs(info.DownDate) > dayMs(now))
                return false; // published for later: a later run takes it
            info.FileId = r.text("FileId");
            info.FileName = r.text("FileName");
            info.Title = r.text("Title");
            info.Size = r.strictInt("FileSize");
            info.PublishDate = r.date("CreateDate");
            if (!r.ok())
                return false;
            // Absent or unreadable, isReplaced counts as 0.
            info.isReplaced = r.lenientInt("isReplaced", 0);
            const QString replaceText = r.text("ReplaceDate");
            if (!replaceText.isEmpty())
                info.ReplaceDate = replaceText;
            // A missing or empty cswFileVersion gives 0; present but not a number gives 1.
            info.cswFileVersion = node.child("cswFileVersion") && !r.text("cswFileVersion").isEmpty()
                ? r.lenientInt("cswFileVersion", 1)
                : 0;
            // Starts unmarked; DownloadKejian sets it to 1 once the package is stored or already
            // present.
            info.IsSuccessed = 0;
            return true;
        });
    // A list that failed to convert is logged with the whole reply and ends the step as Finished,
    // so the cycle goes on; only a reply that is not XML stops it.
    if (!list.ok()) {
        WriteLog(steps::kErrorLog, QStringLiteral("DownloadDailyCoursewares.xml"), m_reply + list.error);
        return StepResult::Finished;
    }
    if (!list.items.isEmpty()) {
        // A copy, because DownloadKejian takes the list by reference and marks its items.
        QList<TDownloadInfo> files = list.items;
        m_centre.ShowInfo(QStringLiteral("开始下载课件..."), false);
        m_mgr.DownloadKejian(files);
        m_centre.ShowInfo(QStringLiteral("完成!"), true);
    }
    return StepResult::Finished;
}
