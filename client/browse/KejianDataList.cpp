/*
 * Supplies the courseware grid's column list, the only part TfraKejianDataList overrides.
 */
#include "client/browse/KejianDataList.h"

QVector<ListColumn> TfraKejianDataList::columnList() const
{
    // The last four entries have an empty caption, 0 and false, which sets them apart from the six
    // captioned columns before them.
    return {
        {QStringLiteral("FtpDownDate"), QStringLiteral("发布日期"), 150, true, false, true},
        {QStringLiteral("Subject"), QStringLiteral("科目"), 100},
        {QStringLiteral("Title"), QStringLiteral("标题"), 400, true, true},
        {QStringLiteral("ColumnType"), QStringLiteral("类别"), 100},
        {QStringLiteral("Version"), QStringLiteral("版本"), 100},
        {QStringLiteral("CStatus"), QStringLiteral("状态"), 100},
        {QStringLiteral("VisitTimes"), QString(), 0, false},
        {QStringLiteral("Grade"), QString(), 0, false},
        {QStringLiteral("LastVisitTime"), QString(), 0, false},
        {QStringLiteral("cswFileVersion"), QString(), 0, false},
    };
}
