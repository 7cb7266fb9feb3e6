/*
 * Defines the columns and fonts of the question list in the test summary: the nine TestDetail
 * fields with their captions and widths. CompareFlag is not a table field; it comes from the
 * summary's query. Rows use a 13 px font, and titles use a 16 px font with their own colour.
 */
#include "client/papers/GatherTestResultDataList.h"

#include "client/widgets/FormLook.h"

#include <QHeaderView>
#include <QTableView>

#include <utility>

TfraGatherTestDataList::TfraGatherTestDataList(QWidget *owner, ListDataSet *qry, int RecNum, DblClickHandler OnDblClick)
    : TfraDataList(owner, qry, RecNum, std::move(OnDblClick))
{
    QFont rows(QStringLiteral("黑体"));
    rows.setPixelSize(13);
    DBGrid1->setFont(rows);
    QFont titles(QStringLiteral("黑体"));
    titles.setPixelSize(16);
    DBGrid1->horizontalHeader()->setFont(titles);
    setTitleColour(look::tcolor(10944478));
}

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
    // Every one of the nine columns is centred, including the two with false as the fourth value.
    for (ListColumn &c : columns)
        c.centred = true;
    return columns;
}
