/*
 * Class notices on the ListStep skeleton: the request carries the student's escaped user id and
 * password with empty begin and end dates and the step's SynBeginTime, and each reply item becomes
 * one row of values for ListStep to store.
 */
#include "client/sync/ClassNoticeStep.h"

#include "platform/base/XmlText.h"

using steps::addValue;

namespace {

const ListStepTexts kNotice {"GetAnnouncement", "Announcement", "Announcement", "ClassNotice",
    "第六步：准备下载  班级公告", "正在下载  班级公告...", "下载  班级公告  完成!", "下载  班级公告  失败!",
    "DownloadClassNotice: ", "DownloadClassNotice-xml: ", "DownloadClassNotice", "strData : strResponse"};

} // namespace

StepResult TDownloadCenter::DownloadClassNotice()
{
    return ClassNoticeStep(*this).run();
}

ClassNoticeStep::ClassNoticeStep(TDownloadCenter &centre) : ListStep(centre, STClassNotice, kNotice) { }

QString ClassNoticeStep::request() const
{
    const TUserInfo user = g_UserInfo.get();
    // Escaped so that a "<" or "&" in the credentials cannot break the request's XML.
    const QString userId = base::xmlEscaped(user.g_UserId);
    const QString password = base::xmlEscaped(user.g_Password);
    return QStringLiteral("<Announcement><UserId>") + userId + QStringLiteral("</UserId><PassWord>") + password
        + QStringLiteral("</PassWord><BeginDate></BeginDate><EndDate></EndDate><SynBeginTime>")
        + syncDateText(m_synBeginDate) + QStringLiteral("</SynBeginTime></Announcement>");
}

bool ClassNoticeStep::readRow(steps::ItemReader &r, const QDateTime &, ListRow &row)
{
    // PkId keeps the row's identity for ListStep as well as filling the PKID column.
    row.pkid = r.strictInt("PkId");
    db::Params &p = row.values;
    addValue(p, "UserId", g_CurUserId.get());
    addValue(p, "PKID", row.pkid);
    addValue(p, "Title", r.text("Title"));
    addValue(p, "Content", r.text("Body"));
    addValue(p, "PublishMan", r.text("Autor"));
    addValue(p, "PublishDate", r.date("CreateDate"));
    addValue(p, "FtpDownDate", r.date("DownDate"));
    // Zero marks the notice unopened, also when an item listed again replaces its row.
    addValue(p, "readStatus", 0);
    return true;
}
