#pragma once

#include "client/widgets/ListPageModel.h"

#include <QColor>
#include <QWidget>

#include <functional>

class ListDataSet;
class QFontMetrics;
class QTableView;
class TfraPaging;

// The longest leading part of text that, followed by "...", fits into maxWidth pixels,
// cut between characters (never inside one). Text that fits is returned unchanged.
QString cutTextToWidth(const QString &text, const QFontMetrics &metrics, int cellWidth);

// The grid frame of every list: a grid over the page model and the paging bar below it.
// Derived frames give the columns; the owning form gives the query, the page size and what
// a double click does.
class TfraDataList : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor titleColour READ titleColour WRITE setTitleColour)
public:
    using DblClickHandler = std::function<void(QObject *sender)>;

    TfraDataList(QWidget *owner, ListDataSet *qry, int RecNum, DblClickHandler OnDblClick);
    ~TfraDataList() override;

    virtual void InitPaging();
    virtual void InitClientFields();
    // First page (call after opening the query).
    virtual void InitData();
    // Current page and row again.
    virtual void RefreshData();

    // Display texts of the fields with codes; run after every page fill.
    void AttachFieldGetTexts();
    // The text the grid shows in a cell; tests and the owning form read it.
    QString cellText(int row, const QString &field) const;

    // The ground of the grid's title row.
    QColor titleColour() const { return m_titleColour; }
    void setTitleColour(const QColor &colour);

    QTableView *DBGrid1;
    QWidget *pnlPage;
    ListPageModel *cds;
    TfraPaging *FFraPage = nullptr;
    ListDataSet *FQry;
    int FRecordNumPercentPage;
    DblClickHandler FOnDblClickDbgrid;
    std::function<QString(const QVariant &)> FCStatusGetText;

    // The grid column that acts as a link (hand cursor, a press opens the row).
    static constexpr int kLinkColumn = 2;

signals:
    // After a page was filled; lets forms and tests wait for it.
    void pageLoaded();

protected:
    // The derived frame's columns; the base frame shows none.
    virtual QVector<ListColumn> columnList() const { return {}; }
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QColor m_titleColour;

    void DBGrid1DblClick();
    void moveQueryToPageRow(int pageRow);
    void fitColumns();
    bool overLink(const QPoint &viewportPos) const;
};
