#include "client/papers/GatherTestResultDataList.h"

QVector<ListColumn> TfraGatherTestDataList::columnList() const
{
    QVector<ListColumn> columns {
        {QStringLiteral("QestionID"), QStringLiteral("试题ID"), 80},
        {QStringLiteral("QestionType"), QStringLiteral("试题类型"), 80},
        {QStringLiteral("TestAnswer"), QStringLiteral("正确答案"), 250},
        {QStringLiteral("UserAnswer"), QStringLiteral("我的答案"), 250},
        {QStringLiteral("CompareFlag"), QStringLiteral("正误"), 80},
        {QStringLiteral("Point"), QStringLiteral("分值"), 80},
        {QStringLiteral("Score"), QStringLiteral("得分"), 80},
        {QStringLiteral("LastVisitTime"), QStringLiteral("最后浏览时间"), 150, false},
        {QStringLiteral("cswFileVersion"), QStringLiteral("课件版本"), 0, false},
    };
    for (ListColumn &c : columns)
        c.centred = true;
    return columns;
}
