/*
 * Paper download step. It accepts the date window only when it is in order and asks for the papers
 * of the window with a fixed Subject of 0. It converts each element of the PaperList reply, with
 * its questions, into a paper record and hands the records to the download manager. If any paper
 * or question fails to convert, the whole list is dropped, and the failing item's DownDate and
 * EP_Code are logged.
 */
#include "client/sync/PaperStep.h"

#include "client/data/Common.h"
#include "client/sync/DownloadMgr.h"
#include "platform/base/Clock.h"

using steps::dayMs;

StepResult TDownloadCenter::DownloadPaper()
{
    return PaperStep(*this).run();
}

void PaperStep::beforeWindow()
{
    m_centre.ShowInfo(QStringLiteral("第四步：准备下载试卷"), false);
}

bool PaperStep::windowAccepted()
{
    // The window is accepted only when steps::windowInOrder finds m_beginDate and m_serverTime in
    // order.
    return steps::windowInOrder(m_beginDate, m_serverTime);
}

QString PaperStep::request() const
{
    return windowRequest(QStringLiteral("ExaminationPaper"), QStringLiteral("<Subject>0</Subject>"));
}

void PaperStep::beforeCall()
{
    m_centre.ShowInfo(QStringLiteral("获得下载试卷列表..."), false);
}

void PaperStep::replyArrived()
{
    logExchange(QStringLiteral("Response : strData"), true);
    // Only an empty reply shows the failure line here; an unparseable one still shows the done
    // line before replyNotXml logs it.
    m_centre.ShowInfo(m_reply.isEmpty() ? QStringLiteral("失败!") : QStringLiteral("完成!"), true);
}

StepResult PaperStep::replyNotXml(const QString &parseError)
{
    // The log record carries the request as well as the reply, separated by line breaks.
    WriteLog(steps::kErrorLog, QStringLiteral("DownloadPaper"), parseError + kCrLf + m_request + kCrLf + m_reply);
    return StepResult::Finished;
}

StepResult PaperStep::takeItems(const pugi::xml_document &doc)
{
    // One paper or question that does not convert drops the whole list.
    const QDateTime now = base::now();
    const steps::ItemList<TDownloadPaperInfo> list = steps::readItems<TDownloadPaperInfo>(
        doc, "PaperList", [&](steps::ItemReader &r, const pugi::xml_node &node, TDownloadPaperInfo &paper) {
            // DownDate is read first, so the later-day check can reject the paper before its other
            // fields are converted.
            paper.DownDate = r.date("DownDate");
            if (r.ok() && dayMs(paper.DownDate) > dayMs(now))
                return false; // published for later: a later run takes it
            paper.EP_Code = r.strictInt("EP_Code");
            paper.Subject_Id = r.strictInt("Subject_Id");
            paper.Grade_Id = r.strictInt("Grade_Id");
            paper.EP_Title = r.text("EP_Title");
            paper.EP_Count = r.strictInt("EP_Count");
            // Only the file size is lenient: a value that does not convert gives 0 rather than
            // failing the paper.
            paper.EP_FileSize = r.lenientInt("EP_FileSize", 0);
            paper.EP_FTPFileName = r.text("EP_FTPFileName");
            paper.EP_FTPFileLocal = r.text("EP_FTPFileLocal");
            paper.EP_ExamTime = r.strictInt("EP_ExamTime");
            paper.EP_TotalPoints = r.strictInt("EP_TotalPoints");
            paper.PublishDate = r.date("CreateDate");
            paper.EP_FingerKey = r.text("EP_FingerKey");
            paper.EP_CreateTime = r.date("EP_CreateTime");
            paper.EP_Author = r.text("EP_Author");
            paper.IsSuccessed = 0;
            // Only element children of Questions count, so text or comment nodes between questions
            // are skipped.
            for (const pugi::xml_node &qn : node.child("Questions").children()) {
                if (qn.type() != pugi::node_element)
                    continue;
                steps::ItemReader qr(qn);
                TQuesInfo q;
                q.EQ_Code = qr.strictInt("EQ_Code");
                q.Epeq_Serial = qr.strictInt("Epeq_Serial");
                q.Epeq_Point = qr.strictInt("Epeq_Point");
                q.EQ_FtpPath = qr.text("EQ_FtpPath");
                q.EQ_FtpFileName = qr.text("EQ_FtpFileName");
                q.EQ_Zkg = qr.strictInt("EQ_Zkg");
                if (!qr.ok()) {
                    // The first failing question stops the loop, and the questions read before it
                    // stay in Ques.
                    r.fail(qr.error()); // a paper's own failure comes first
                    break;
                }
                paper.Ques << q;
            }
            // True is returned even after a question failed; the failure recorded in r is what
            // rejects the list.
            return true;
        });
    if (!list.ok()) {
        // The failing node is read again only to name it, by DownDate and EP_Code, in the log.
        const steps::ItemReader failed(list.failedNode);
        WriteLog(steps::kErrorLog, QStringLiteral("downloadPaper: "),
            list.error + failed.text("DownDate") + failed.text("EP_Code"));
        return StepResult::Finished;
    }
    // An empty list, whether nothing was listed or every paper is for a later day, calls no
    // download and shows no line.
    if (!list.items.isEmpty()) {
        QList<TDownloadPaperInfo> papers = list.items;
        m_centre.ShowInfo(QStringLiteral("开始下载试卷..."), false);
        // The download manager receives the papers with their questions.
        m_mgr.DownloadPaper(papers);
        m_centre.ShowInfo(QStringLiteral("完成!"), true);
    }
    return StepResult::Finished;
}
