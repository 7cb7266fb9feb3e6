/*
 * Homework list step. It builds ListStep with the homework texts and turns each listed item into a
 * row for the homework table. Items whose download day comes after today are skipped.
 */
#include "client/sync/HomeworkStep.h"

#include "client/data/Common.h"

using steps::addValue;
using steps::dayMs;

namespace {

// The fields follow ListStepTexts in order: operation, request root, reply list element, table,
// four progress lines, then the call, XML, item and exchange log titles.
const ListStepTexts kHomework {"GetHomework", "HomeWork", "Homework", "Homework", "第三步：准备下载  作业",
    "正在下载  作业...", "下载  作业  完成!", "下载  作业  失败!",
    "DownLoadHomework: ", "DownLoadHomework-xml: ", "DownLoadHomework: ", "Response : strData"};

} // namespace

StepResult TDownloadCenter::DownLoadHomework()
{
    return HomeworkStep(*this).run();
}

HomeworkStep::HomeworkStep(TDownloadCenter &centre) : ListStep(centre, STHomework, kHomework) { }

bool HomeworkStep::readRow(steps::ItemReader &r, const QDateTime &now, ListRow &row)
{
    // The context is built before any check, so the error record ListStep logs for this item
    // always carries its subject and dates.
    row.context = kCrLf + QStringLiteral("Subject: ") + r.text("Subject") + kCrLf + QStringLiteral("CreateDate: ")
        + r.text("CreateDate") + kCrLf + QStringLiteral("DownDate: ") + r.text("DownDate") + kCrLf;
    const QDateTime down = r.date("DownDate");
    // The day check runs only while every conversion so far has succeeded. For example, a DownDate
    // of tomorrow returns false, so the item is neither stored nor counted.
    if (r.ok() && dayMs(down) > dayMs(now))
        return false;
    row.pkid = r.strictInt("PkId");
    db::Params &p = row.values;
    addValue(p, "UserId", g_CurUserId.get());
    addValue(p, "PKID", row.pkid);
    addValue(p, "Subject", r.optionalInt("Subject"));
    addValue(p, "Title", r.text("Title"));
    addValue(p, "Content", r.text("Content"));
    addValue(p, "PublishMan", r.text("PublishMan"));
    addValue(p, "PublishDate", r.date("CreateDate"));
    addValue(p, "FtpDownDate", down);
    QString fileName = r.text("FileName");
    // An empty FileName adds no value at all, so the insert leaves that column out.
    if (!fileName.isEmpty())
        addValue(p, "FileName", fileName.replace('@', '\\'));
    addValue(p, "ColumnType", r.strictInt("ColumnType"));
    // A re-listed item replaces its row with status 0 again.
    addValue(p, "CStatus", 0);
    return true;
}
