#pragma once

#include <QWidget>

#include <functional>

class ListDataSet;
class ListPageModel;
class QLabel;
class QTableView;
class QToolButton;

// The bar below a list grid: the page label and the four navigation buttons. It copies the
// rows of the current page out of the query into the page model the grid shows.
class TfraPaging : public QWidget {
    Q_OBJECT
public:
    explicit TfraPaging(QWidget *parent = nullptr);

    // From the first page.
    void InitData();
    // The current page again; the page count follows the query's rows, so rows deleted
    // meanwhile never leave the bar on a page that no longer exists.
    void RefreshData();
    // The grid's current row changed.
    void AfterScroll(int pageRow);

    void btnFirstClick();
    void btnPreClick();
    void btnNextClick();
    void btnLastClick();

    QString labelText() const;
    static QString pageLabel(int page, int pageCount, int recNo, int recordCount);

    int m_CurrentPage = 0;
    int m_PageCount = 0;
    int m_CurrentRecNo = 0; // 1-based row of the page; 0 when it is empty
    ListDataSet *qryListView = nullptr;
    QTableView *DBGridEh1 = nullptr;
    int PAGESIZE = 10;
    ListPageModel *FCds = nullptr;
    std::function<void()> FOnGetData;

    QLabel *lblPageIndex;
    QToolButton *btnFirst;
    QToolButton *btnPre;
    QToolButton *btnNext;
    QToolButton *btnLast;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void LoadCurrentPage(int selectRow = 0);
    void UpdateButtons();
    void ShowLabel();
    int pageCountOf(int rows) const;
};
