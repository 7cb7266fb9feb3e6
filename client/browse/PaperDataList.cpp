/*
 * Declares the paper grid's columns. Each entry binds a result field to a caption and a pixel
 * width, followed by further flags. The first five entries carry captions; the last six have no
 * caption and width 0.
 */
#include "client/browse/PaperDataList.h"

QVector<ListColumn> TfraPaperDataList::columnList() const
{
    return {
        {QStringLiteral("FtpDownDate"), QStringLiteral("发布日期"), 150, true, false, true},
        {QStringLiteral("Subject"), QStringLiteral("科目"), 100},
        {QStringLiteral("EP_Title"), QStringLiteral("标题"), 400, true, true},
        {QStringLiteral("EP_ExamTime"), QStringLiteral("答题参考用时"), 150},
        {QStringLiteral("CStatus"), QStringLiteral("状态"), 100},
        {QStringLiteral("Grade"), QString(), 0, false},
        {QStringLiteral("Version"), QString(), 0, false},
        {QStringLiteral("ColumnType"), QString(), 0, false},
        {QStringLiteral("VisitTimes"), QString(), 0, false},
        {QStringLiteral("LastVisitTime"), QString(), 0, false},
        {QStringLiteral("cswFileVersion"), QString(), 0, false},
    };
}
