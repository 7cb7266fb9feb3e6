/*
 * Shows a query page by page in a table view. TfraPaging fills the ListPageModel with one page of
 * the ListDataSet; the frame then attaches display texts for coded fields and emits pageLoaded. A
 * delegate draws each cell with the selection colour, light edge lines and cut text. Selecting a
 * row, pressing or double clicking moves the query's cursor to the matching record, and a press in
 * the link column acts as a double click. Column widths come from the derived frame's columnList
 * and are stretched to fill the viewport whenever it is resized.
 */
#include "client/widgets/DataList.h"

#include "client/data/DataInterface.h"
#include "client/widgets/ListDataSet.h"
#include "client/widgets/Paging.h"
#include "platform/base/JetDate.h"
#include "platform/win/ExceptionHook.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kRowHeight = 30;
const QColor kTitleColour(168, 229, 255);
const QColor kSelectedColour(107, 165, 5);
const QColor kPageBarColour(229, 229, 229);

QString typeName(int kind, const QVariant &v)
{
    // Without g_Common every coded cell shows empty text.
    return g_Common ? g_Common->getTypeName(kind, v.toInt()) : QString();
}

// Draws list cells: the selection colour, bold status cells and cut texts.
class DataListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool hasRows = index.model() && index.model()->rowCount() > 0;
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(opt.rect, selected ? (hasRows ? kSelectedColour : QColor(Qt::white)) : QColor(Qt::white));
        painter->setFont(opt.font);
        painter->setPen(selected && hasRows ? QColor(Qt::white) : QColor(Qt::black));
        painter->setClipRect(opt.rect);
        const QFontMetrics fm(opt.font);
        const QString text = opt.text;
        // Text that fits the cell less a 2-pixel margin on each side is drawn with the column's
        // alignment; longer text is cut and drawn left-aligned, its baseline 8 pixels plus the
        // ascent below the cell's top.
        if (fm.horizontalAdvance(text) <= opt.rect.width() - 4) {
            painter->drawText(opt.rect.adjusted(2, 0, -2, 0), opt.displayAlignment, text);
        } else {
            const QString cut = cutTextToWidth(text, fm, opt.rect.width());
            painter->drawText(QPoint(opt.rect.left() + 2, opt.rect.top() + 8 + fm.ascent()), cut);
        }
        // Light grey lines on the bottom and right edges take the place of the grid, which is
        // switched off.
        painter->setPen(QColor(214, 214, 214));
        painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
        painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

QString cutTextToWidth(const QString &text, const QFontMetrics &metrics, int cellWidth)
{
    if (metrics.horizontalAdvance(text) <= cellWidth - 4)
        return text;
    const QString dots = QStringLiteral("...");
    // E.g. a 100-pixel cell with "..." 12 pixels wide leaves 84 pixels for the kept characters;
    // the loop stops at the first prefix wider than that.
    const int room = cellWidth - metrics.horizontalAdvance(dots) - 4;
    // Whole characters only: a surrogate pair is one character.
    int best = 0;
    int i = 0;
    while (i < text.size()) {
        int next = i + 1;
        // A high surrogate followed by its low surrogate is measured and kept as one step, so the
        // cut never splits such a character.
        if (text.at(i).isHighSurrogate() && next < text.size() && text.at(next).isLowSurrogate())
            ++next;
        if (metrics.horizontalAdvance(text.left(next)) > room)
            break;
        best = next;
        i = next;
    }
    // When room is negative or the first character already does not fit, best stays 0 and only the
    // dots are returned.
    return text.left(best) + dots;
}

TfraDataList::TfraDataList(QWidget *owner, ListDataSet *qry, int RecNum, DblClickHandler OnDblClick)
    : QWidget(owner), FQry(qry), FRecordNumPercentPage(RecNum)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    cds = new ListPageModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setModel(cds);
    DBGrid1->setItemDelegate(new DataListDelegate(DBGrid1));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scroll bars are off because fitColumns makes the visible columns fill the viewport's width
    // exactly.
    DBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
    DBGrid1->horizontalHeader()->setFixedHeight(kRowHeight);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    DBGrid1->horizontalHeader()->setSectionsClickable(false);
    DBGrid1->setShowGrid(false);
    DBGrid1->setMouseTracking(true);
    // The viewport's events pass through eventFilter for the hand cursor, presses on the link and
    // column fitting.
    DBGrid1->viewport()->installEventFilter(this);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    DBGrid1->setFont(f);
    setTitleColour(kTitleColour);
    // The selection shows also without focus.
    QPalette pal = DBGrid1->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    DBGrid1->setPalette(pal);
    layout->addWidget(DBGrid1, 1);

    pnlPage = new QWidget(this);
    pnlPage->setFixedHeight(40);
    pnlPage->setAutoFillBackground(true);
    QPalette pp = pnlPage->palette();
    pp.setColor(QPalette::Window, kPageBarColour);
    pnlPage->setPalette(pp);
    layout->addWidget(pnlPage);

    connect(
        DBGrid1, &QTableView::doubleClicked, this, [this] { win::guardEvent(this, [this] { DBGrid1DblClick(); }); });
    InitPaging();
    FOnDblClickDbgrid = std::move(OnDblClick);
    connect(
        DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
            if (!current.isValid())
                return;
            win::guardEvent(this, [this, current] {
                // The paging bar hears of the new row first, and then the query's cursor follows
                // it.
                FFraPage->AfterScroll(current.row());
                moveQueryToPageRow(current.row());
            });
        });
}

TfraDataList::~TfraDataList() = default;

void TfraDataList::setTitleColour(const QColor &colour)
{
    m_titleColour = colour;
    DBGrid1->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; border: none;"
                       " border-right: 1px solid rgb(200, 200, 200); padding-left: 2px; }")
            .arg(colour.name()));
}

void TfraDataList::InitPaging()
{
    // InitPaging may run again: the paging frame and its layout are made only once, but page size,
    // query, grid, model and the after-fill callback are set again on each call.
    if (!FFraPage) {
        FFraPage = new TfraPaging(pnlPage);
        auto *l = new QVBoxLayout(pnlPage);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(FFraPage);
    }
    pnlPage->show();
    FFraPage->PAGESIZE = FRecordNumPercentPage;
    FFraPage->qryListView = FQry;
    FFraPage->DBGridEh1 = DBGrid1;
    FFraPage->FCds = cds;
    // After each page fill, the coded fields get their display texts before pageLoaded tells
    // listeners that the page is ready.
    FFraPage->FOnGetData = [this] {
        AttachFieldGetTexts();
        emit pageLoaded();
    };
}

void TfraDataList::InitClientFields()
{
    cds->setColumns(columnList());
    // Columns come from the derived frame and field names from the query; with no query the model
    // has no fields.
    cds->setFields(FQry ? FQry->fieldNames() : QStringList());
    const QVector<ListColumn> cols = cds->columns();
    for (int c = 0; c < cols.size(); ++c)
        DBGrid1->setColumnHidden(c, !cols[c].visible);
    fitColumns();
}

void TfraDataList::InitData()
{
    InitClientFields();
    FFraPage->m_CurrentPage = -1;
    FFraPage->InitData();
    // With a page count of 0, pageLoaded is emitted here, so listeners still get the signal.
    if (FFraPage->m_PageCount == 0)
        emit pageLoaded();
}

void TfraDataList::RefreshData()
{
    FFraPage->RefreshData();
    if (FFraPage->m_PageCount == 0)
        emit pageLoaded();
}

QString TfraDataList::cellText(int row, const QString &field) const
{
    return cds->displayText(row, field);
}

void TfraDataList::AttachFieldGetTexts()
{
    // Each display text is attached only when the model has that field, so one frame serves
    // queries with different fields.
    auto has = [this](const char *name) { return cds->fieldIndex(QLatin1String(name)) >= 0; };
    auto set
        = [this](const char *name, ListPageModel::TextFunction f) { cds->setText(QLatin1String(name), std::move(f)); };
    if (has("Subject"))
        set("Subject", [](const QVariant &v) { return typeName(2, v); });
    if (has("Subject1"))
        set("Subject1", [](const QVariant &v) { return v.toInt() == 0 ? QStringLiteral("其它") : typeName(2, v); });
    if (has("Grade"))
        set("Grade", [](const QVariant &v) { return typeName(1, v); });
    if (has("Version"))
        set("Version", [](const QVariant &v) { return typeName(4, v); });
    if (has("ColumnType"))
        set("ColumnType",
            [](const QVariant &v) { return v.toInt() == -1 ? QStringLiteral("作业通知") : typeName(3, v); });
    if (has("QestionType"))
        set("QestionType", [](const QVariant &v) {
            switch (v.toInt()) {
            case 1:
            case 8:
                return QStringLiteral("选择题");
            case 2:
                return QStringLiteral("填空题");
            case 3:
                return QStringLiteral("判断题");
            default:
                return QString();
            }
        });
    if (has("CostTime"))
        set("CostTime", [](const QVariant &v) {
            // The value is read as a day count through base::fromJetDay and only the time of day
            // is shown; e.g. 0.5 shows as 12:00:00.
            return v.isNull() ? QString() : base::fromJetDay(v.toDouble()).toString(QStringLiteral("HH:mm:ss"));
        });
    if (has("AttachFile"))
        set("AttachFile", [](const QVariant &v) {
            return v.toString().trimmed().isEmpty() ? QStringLiteral("无") : QStringLiteral("有");
        });
    if (has("CStatus")) {
        // The handler is copied at attach time, so a later change to FCStatusGetText takes effect
        // only at the next page fill; without a handler the raw value shows.
        const auto status = FCStatusGetText;
        set("CStatus", [status](const QVariant &v) { return status ? status(v) : v.toString(); });
    }
    if (has("readStatus"))
        set("readStatus", [](const QVariant &v) {
            if (v.isNull())
                return QString();
            return v.toInt() == 0 ? QStringLiteral("未读") : v.toInt() == 1 ? QStringLiteral("已读") : QString();
        });
    if (has("EP_ExamTime"))
        set("EP_ExamTime", [](const QVariant &v) {
            // Halves go to the even neighbour.
            return QString::number(qint64(std::nearbyint(v.toDouble() / 60.0))) + QStringLiteral("分钟");
        });
    if (has("quesStatus"))
        set("quesStatus", [](const QVariant &v) {
            // A null quesStatus counts as 0 and, like any value other than 1 to 3, gets the
            // default text.
            switch (v.isNull() ? 0 : v.toInt()) {
            case 1:
                return QStringLiteral("未回复");
            case 2:
                return QStringLiteral("未读");
            case 3:
                return QStringLiteral("已读");
            default:
                return QStringLiteral("未上传");
            }
        });
    if (has("FileName"))
        set("FileName", [](const QVariant &v) {
            return v.toString().trimmed().isEmpty() ? QStringLiteral("阅读") : QStringLiteral("练习");
        });

    // Status cells that still want the student's attention are bold.
    cds->setBold(QStringLiteral("CStatus"), [](const QVariant &v) { return !v.isNull() && v.toInt() <= 0; });
    cds->setBold(QStringLiteral("readStatus"), [](const QVariant &v) { return !v.isNull() && v.toInt() <= 0; });
    // quesStatus is bold only for 2, and null values are never bold.
    cds->setBold(QStringLiteral("quesStatus"), [](const QVariant &v) { return !v.isNull() && v.toInt() == 2; });
}

void TfraDataList::moveQueryToPageRow(int pageRow)
{
    // This needs a query, a real row and a loaded page. Pages count from 1, so row 3 of page 2 at
    // 20 rows a page moves the query to position 23.
    if (!FQry || pageRow < 0 || FFraPage->m_CurrentPage < 1)
        return;
    FQry->moveTo(pageRow + (FFraPage->m_CurrentPage - 1) * FRecordNumPercentPage);
}

void TfraDataList::DBGrid1DblClick()
{
    // On an empty page the query is not moved but the handler still runs; with rows but no current
    // index, the first row is used.
    if (cds->rowCount() > 0) {
        const QModelIndex cur = DBGrid1->currentIndex();
        moveQueryToPageRow(cur.isValid() ? cur.row() : 0);
    }
    if (FOnDblClickDbgrid)
        FOnDblClickDbgrid(DBGrid1);
}

bool TfraDataList::overLink(const QPoint &viewportPos) const
{
    if (cds->rowCount() == 0)
        return false;
    const QModelIndex idx = DBGrid1->indexAt(viewportPos);
    // The link is judged by visual position, so it follows whichever column is shown in visual
    // place 2, counting from 0, even when sections are moved.
    return idx.isValid() && DBGrid1->horizontalHeader()->visualIndex(idx.column()) == kLinkColumn;
}

bool TfraDataList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != DBGrid1->viewport())
        return QWidget::eventFilter(watched, event);
    // The viewport gets its size from the frame's layout only once that runs, after the
    // frame's own resize when the frame is shown: the columns follow the viewport.
    if (event->type() == QEvent::Resize)
        fitColumns();
    if (event->type() == QEvent::MouseMove) {
        const auto *me = static_cast<QMouseEvent *>(event);
        // The cursor is updated on every move over the viewport, which relies on the mouse
        // tracking set in the constructor.
        DBGrid1->viewport()->setCursor(overLink(me->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto *me = static_cast<QMouseEvent *>(event);
        const QPoint pos = me->position().toPoint();
        const QModelIndex idx = DBGrid1->indexAt(pos);
        if (idx.isValid()) {
            // A press selects its row and moves the query before any link handling, so the
            // double-click handler sees the pressed row.
            DBGrid1->selectionModel()->setCurrentIndex(
                idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            moveQueryToPageRow(idx.row());
        }
        // A press on the link opens the row as a double click does.
        if (overLink(pos)) {
            win::guardEvent(this, [this] { DBGrid1DblClick(); });
            // Returning true keeps the view from handling the press itself.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // The first press of a double click on the link has opened the row already.
        if (overLink(static_cast<QMouseEvent *>(event)->position().toPoint()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfraDataList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitColumns();
}

void TfraDataList::fitColumns()
{
    const QVector<ListColumn> cols = cds->columns();
    int total = 0;
    for (const ListColumn &c : cols)
        total += c.visible ? c.width : 0;
    const int room = DBGrid1->viewport()->width();
    // Nothing is done until the viewport has a width, or while no visible column has a width.
    if (total <= 0 || room <= 0)
        return;
    int used = 0, lastVisible = -1;
    for (int c = 0; c < cols.size(); ++c) {
        if (!cols[c].visible)
            continue;
        // Each visible column gets a share of the viewport in proportion to its designed width,
        // computed in 64 bits so the product cannot overflow int.
        const int w = int(qint64(cols[c].width) * room / total);
        DBGrid1->setColumnWidth(c, w);
        used += w;
        lastVisible = c;
    }
    if (lastVisible >= 0)
        DBGrid1->setColumnWidth(lastVisible, DBGrid1->columnWidth(lastVisible) + room - used);
}
