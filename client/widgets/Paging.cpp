/*
 * Implements the paging bar. It counts pages from the query's record count and PAGESIZE, copies
 * the current page's rows into the page model by field name, and selects a row in the grid. It
 * then moves the query to the matching record and refreshes the label and buttons. InitData starts
 * at page 1, or at page 0 of 0 when there are no rows. RefreshData keeps the current page and row
 * where it can, and each button handler changes m_CurrentPage before reloading. qryListView, FCds
 * and DBGridEh1 are set from outside, and loading does nothing until both the query and the model
 * are set.
 */
#include "client/widgets/Paging.h"

#include "client/widgets/ListDataSet.h"
#include "client/widgets/ListPageModel.h"
#include "platform/win/ExceptionHook.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QTableView>
#include <QToolButton>

namespace {

constexpr int kButtonWidth = 49;
constexpr int kButtonHeight = 18;
// The bar was laid out 400 px wide; the buttons keep their distance to its right edge.
constexpr int kDesignWidth = 400;
// Left edges of the first, previous, next and last buttons at the design width; resizeEvent adds
// the width change to each of them.
constexpr int kButtonX[] = {164, 220, 276, 332};

// Draws one button face: green with white text when enabled, grey otherwise. The half-pixel offset
// and the size one pixel smaller keep the 1 px outline inside the pixmap.
QPixmap buttonPicture(const QString &text, bool enabled)
{
    QPixmap pm(kButtonWidth, kButtonHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(enabled ? QColor(74, 134, 3) : QColor(190, 190, 190));
    p.setBrush(enabled ? QColor(107, 165, 5) : QColor(226, 226, 226));
    p.drawRoundedRect(QRectF(0.5, 0.5, kButtonWidth - 1, kButtonHeight - 1), 3, 3);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(enabled ? Qt::white : QColor(150, 150, 150));
    p.drawText(QRect(0, 0, kButtonWidth, kButtonHeight), Qt::AlignCenter, text);
    return pm;
}

// Both faces go into one icon, so Qt shows the grey one whenever the button is disabled; the
// borderless style leaves only the picture visible.
QToolButton *pictureButton(QWidget *parent, const QString &text)
{
    auto *b = new QToolButton(parent);
    QIcon icon;
    icon.addPixmap(buttonPicture(text, true), QIcon::Normal);
    icon.addPixmap(buttonPicture(text, false), QIcon::Disabled);
    b->setIcon(icon);
    b->setIconSize(QSize(kButtonWidth, kButtonHeight));
    b->setFixedSize(kButtonWidth, kButtonHeight);
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(text);
    return b;
}

} // namespace

TfraPaging::TfraPaging(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(249, 255, 240));
    setPalette(pal);

    lblPageIndex = new QLabel(this);
    lblPageIndex->setGeometry(69, 19, 258, 13);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    lblPageIndex->setFont(f);
    QPalette lp = lblPageIndex->palette();
    lp.setColor(QPalette::WindowText, QColor(9, 49, 101));
    lblPageIndex->setPalette(lp);
    // The label grows with its font's real height, so no text is cut on another machine.
    lblPageIndex->setFixedHeight(qMax(13, lblPageIndex->fontMetrics().height()));

    btnFirst = pictureButton(this, QStringLiteral("首页"));
    btnPre = pictureButton(this, QStringLiteral("上一页"));
    btnNext = pictureButton(this, QStringLiteral("下一页"));
    btnLast = pictureButton(this, QStringLiteral("末页"));
    // Each click runs its handler through win::guardEvent with this bar as owner, not directly
    // from the signal.
    connect(btnFirst, &QToolButton::clicked, this, [this] { win::guardEvent(this, [this] { btnFirstClick(); }); });
    connect(btnPre, &QToolButton::clicked, this, [this] { win::guardEvent(this, [this] { btnPreClick(); }); });
    connect(btnNext, &QToolButton::clicked, this, [this] { win::guardEvent(this, [this] { btnNextClick(); }); });
    connect(btnLast, &QToolButton::clicked, this, [this] { win::guardEvent(this, [this] { btnLastClick(); }); });
    // The counters start at zero, so the bar first shows page 0 of 0 with every button off.
    resize(kDesignWidth, 40);
    UpdateButtons();
    ShowLabel();
}

void TfraPaging::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // For example, at width 600 the shift is 200, so the first button moves to x 364.
    const int shift = width() - kDesignWidth;
    QToolButton *buttons[] = {btnFirst, btnPre, btnNext, btnLast};
    for (int i = 0; i < 4; ++i)
        buttons[i]->move(kButtonX[i] + shift, 16);
    // The label fills the space left of the first button, less an 8 px gap, but never goes below
    // 258. At width 600 it gets 364 - 69 - 8 = 287; at 400 it keeps 258.
    lblPageIndex->setFixedWidth(qMax(258, btnFirst->x() - 69 - 8));
}

int TfraPaging::pageCountOf(int rows) const
{
    if (rows <= 0 || PAGESIZE <= 0)
        return 0;
    // Ceiling division: 25 rows with PAGESIZE 10 give 2 + 1 = 3 pages.
    return rows / PAGESIZE + (rows % PAGESIZE ? 1 : 0);
}

QString TfraPaging::pageLabel(int page, int pageCount, int recNo, int recordCount)
{
    return QStringLiteral("第 %1 页/共 %2 页，第 %3 条/共 %4 条").arg(page).arg(pageCount).arg(recNo).arg(recordCount);
}

QString TfraPaging::labelText() const
{
    return lblPageIndex->text();
}

void TfraPaging::InitData()
{
    const int rows = qryListView ? qryListView->recordCount() : 0;
    m_PageCount = pageCountOf(rows);
    if (m_PageCount > 0) {
        m_CurrentPage = 1;
        LoadCurrentPage();
        return;
    }
    // With no rows the page model is emptied, so the grid shows nothing and the label reads page 0
    // of 0.
    m_CurrentPage = 0;
    m_CurrentRecNo = 0;
    if (FCds)
        FCds->clearRows();
    ShowLabel();
    UpdateButtons();
}

void TfraPaging::RefreshData()
{
    // The 0-based row of the current record within its page, selected again after the reload.
    const int keepRow = m_CurrentRecNo > 0 ? m_CurrentRecNo - 1 : 0;
    const int rows = qryListView ? qryListView->recordCount() : 0;
    m_PageCount = pageCountOf(rows);
    if (m_PageCount == 0) {
        InitData();
        return;
    }
    // Rows may have gone: on page 3 with 15 rows left and PAGESIZE 10, page 2 is loaded instead.
    m_CurrentPage = qBound(1, m_CurrentPage, m_PageCount);
    LoadCurrentPage(keepRow);
}

void TfraPaging::LoadCurrentPage(int selectRow)
{
    if (!FCds || !qryListView)
        return;
    // Columns are matched by name. A model field the query lacks gets index -1 and stays an empty
    // QVariant.
    const QStringList fields = FCds->fields();
    QVector<int> sourceFields;
    for (const QString &f : fields)
        sourceFields.append(qryListView->fieldIndex(f));
    QVector<QVector<QVariant>> rows;
    // Page 2 with PAGESIZE 10 and 15 records copies source rows 10 to 14.
    const int first = (m_CurrentPage - 1) * PAGESIZE;
    const int end = qMin(first + PAGESIZE, qryListView->recordCount());
    for (int r = first; r < end; ++r) {
        QVector<QVariant> row(fields.size());
        for (int c = 0; c < fields.size(); ++c) {
            if (sourceFields[c] >= 0)
                row[c] = qryListView->value(r, sourceFields[c]);
        }
        rows.append(std::move(row));
    }
    const bool any = !rows.isEmpty();
    FCds->setRows(std::move(rows));
    if (any && FOnGetData)
        FOnGetData();
    // The requested row is clamped into the loaded rows and stored 1-based; selectRow 7 on a 5-row
    // page gives 5.
    m_CurrentRecNo = any ? qBound(0, selectRow, FCds->rowCountTotal() - 1) + 1 : 0;
    if (DBGridEh1 && any && DBGridEh1->selectionModel()) {
        const QModelIndex idx = FCds->index(m_CurrentRecNo - 1, 0);
        DBGridEh1->selectionModel()->setCurrentIndex(
            idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Keeps the query on the same record as the grid's selected row.
    if (any)
        qryListView->moveTo(first + m_CurrentRecNo - 1);
    ShowLabel();
    UpdateButtons();
}

void TfraPaging::ShowLabel()
{
    const int total = qryListView ? qryListView->recordCount() : 0;
    if (m_PageCount == 0) {
        lblPageIndex->setText(pageLabel(0, 0, 0, 0));
        return;
    }
    // The record number is absolute: row 3 of page 2 with PAGESIZE 10 shows record 13.
    lblPageIndex->setText(
        pageLabel(m_CurrentPage, m_PageCount, m_CurrentRecNo + (m_CurrentPage - 1) * PAGESIZE, total));
}

void TfraPaging::UpdateButtons()
{
    // An empty list has page 0 of 0: every button is off.
    const bool atFirst = m_CurrentPage <= 1;
    const bool atLast = m_CurrentPage >= m_PageCount;
    btnFirst->setEnabled(!atFirst);
    btnPre->setEnabled(!atFirst);
    btnNext->setEnabled(!atLast);
    btnLast->setEnabled(!atLast);
}

// pageRow is 0-based within the page. It is ignored when there are no pages or no current row.
void TfraPaging::AfterScroll(int pageRow)
{
    if (m_PageCount == 0 || pageRow < 0)
        return;
    m_CurrentRecNo = pageRow + 1;
    ShowLabel();
}

void TfraPaging::btnFirstClick()
{
    // Each handler checks the same bounds UpdateButtons uses, so a call at the edge or on an empty
    // list does nothing.
    if (m_CurrentPage != 1 && m_PageCount != 0) {
        m_CurrentPage = 1;
        LoadCurrentPage();
    }
}

void TfraPaging::btnPreClick()
{
    if (m_CurrentPage > 1 && m_PageCount != 0) {
        --m_CurrentPage;
        LoadCurrentPage();
    }
}

void TfraPaging::btnNextClick()
{
    if (m_CurrentPage < m_PageCount && m_PageCount != 0) {
        ++m_CurrentPage;
        LoadCurrentPage();
    }
}

void TfraPaging::btnLastClick()
{
    if (m_CurrentPage != m_PageCount && m_PageCount != 0) {
        m_CurrentPage = m_PageCount;
        LoadCurrentPage();
    }
}
