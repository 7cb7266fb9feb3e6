/*
 * A scroll area that shows a Document through a Layout built on demand. Document changes, margin
 * changes and resizes mark the layout stale. ensureLayout rebuilds it when it is stale, when the
 * document's revision has moved, or when the width has changed, then resets the scroll bars and
 * moves the control widgets to their layout places, shifted by the scroll offset. Mouse and
 * tooltip points become layout points by adding the scroll offsets. A table cell with
 * onCellEditing can open a QLineEdit over the cell, whose text goes back into the cell when
 * closeCellEditor commits.
 */
#include "platform/richview/RichView.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace rv {

// m_ownDoc exists before setDocument(nullptr) runs, because that call selects it.
RichView::RichView(QWidget *parent) : QAbstractScrollArea(parent), m_ownDoc(std::make_unique<Document>())
{
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(10);
    // With m_doc still null and no connection, this call passes the early return, connects the own
    // document and posts the first format.
    setDocument(nullptr);
}

RichView::~RichView()
{
    // Without commit: text typed in an open cell editor is dropped.
    closeCellEditor(false);
    // Controls of a document the caller keeps must outlive this view's viewport.
    if (m_doc && m_doc != m_ownDoc.get()) {
        for (QWidget *w : m_doc->controlsBetween(0, m_doc->itemCount() - 1, true))
            if (w->parentWidget() == viewport()) {
                w->hide();
                w->setParent(nullptr);
            }
    }
    m_ownDoc.reset();
}

void RichView::setDocument(Document *doc)
{
    Document *next = doc ? doc : m_ownDoc.get();
    // The connection test lets the constructor's first call through even if m_doc already matched.
    if (m_doc == next && m_docConnection)
        return;
    closeCellEditor(false);
    // Only a document being replaced loses its widgets; showing the same one again keeps them in
    // place.
    if (m_doc && m_doc != next) {
        for (QWidget *w : m_doc->controlsBetween(0, m_doc->itemCount() - 1, true))
            if (w->parentWidget() == viewport()) {
                w->hide();
                w->setParent(nullptr);
            }
    }
    if (m_docConnection)
        disconnect(m_docConnection);
    m_doc = next;
    m_stale = true;
    m_docConnection = connect(m_doc, &Document::changed, this, &RichView::documentChanged);
    if (m_doc != m_ownDoc.get())
        connect(m_doc, &QObject::destroyed, this, [this](QObject *gone) {
            // m_doc is cleared first so the fallback call neither walks the dead document's
            // controls nor disconnects from it, then the view shows its own document.
            if (gone == m_doc) {
                m_doc = nullptr;
                m_docConnection = {};
                setDocument(nullptr);
            }
        });
    // m_stale is already set, so this always posts a format.
    documentChanged();
}

void RichView::setMargins(int left, int top, int right, int bottom)
{
    m_margins = QMargins(left, top, right, bottom);
    // Margins change neither revision nor width, so only m_stale tells ensureLayout to rebuild.
    m_stale = true;
    documentChanged();
}

void RichView::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    viewport()->update();
}

void RichView::documentChanged()
{
    viewport()->update();
    // A new caret or selection keeps the layout: it is painted from the document.
    if (m_layout && !m_stale && m_layoutRevision == m_doc->revision())
        return;
    m_stale = true;
    // Controls must reach their places even when nothing paints (a hidden page).
    if (m_formatPosted)
        return;
    m_formatPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_formatPosted = false;
        // Skipped when a paint or a query already rebuilt the layout in between.
        if (m_stale)
            format();
    });
}

int RichView::layoutWidth() const
{
    // The viewport width is used only once the widget is shown or created and no resize is
    // pending; otherwise it is estimated: width 300, frame 1 and an always-on 16-pixel scroll bar
    // give 300 - 2 - 16 = 282.
    if (isVisible() || testAttribute(Qt::WA_WState_Created))
        if (viewport()->width() > 0 && !testAttribute(Qt::WA_PendingResizeEvent))
            return viewport()->width();
    int w = width() - 2 * frameWidth();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        w -= verticalScrollBar()->sizeHint().width();
    return std::max(1, w);
}

void RichView::ensureLayout() const
{
    // Rebuilds when marked stale, when the document's revision moved, or when the width no longer
    // matches.
    if (m_layout && !m_stale && m_layoutRevision == m_doc->revision() && m_layout->width() == layoutWidth())
        return;
    m_layout = std::make_unique<Layout>(*m_doc, layoutWidth(), m_margins);
    m_layoutRevision = m_doc->revision();
    m_stale = false;
    // A view whose layout another widget shows gets the layout but touches neither scroll bars nor
    // widgets.
    if (!showsLayout())
        return;
    // ensureLayout is const because const queries such as layout() call it.
    auto *self = const_cast<RichView *>(this);
    self->updateScrollBars();
    self->placeControls();
}

void RichView::format()
{
    m_stale = true;
    ensureLayout();
    viewport()->update();
}

const Layout &RichView::layout() const
{
    ensureLayout();
    return *m_layout;
}

int RichView::documentHeight() const
{
    return layout().height();
}

int RichView::documentHeightFor(int width) const
{
    // A throwaway layout: neither m_layout nor the scroll bars change.
    return Layout(*m_doc, width, m_margins).height();
}

void RichView::updateScrollBars()
{
    if (!m_layout)
        return;
    // Falls back to the widget height minus both frames while the viewport has no settled size, as
    // layoutWidth does.
    const int h = viewport()->height() > 0 && !testAttribute(Qt::WA_PendingResizeEvent)
        ? viewport()->height()
        : std::max(0, height() - 2 * frameWidth());
    verticalScrollBar()->setPageStep(std::max(1, h));
    verticalScrollBar()->setRange(0, std::max(0, m_layout->height() - h));
    // The layout always fits the viewport's width, so there is never a horizontal scroll range.
    horizontalScrollBar()->setRange(0, 0);
}

void RichView::placeControls()
{
    // m_placing stops a nested call while geometry or visibility changes are being applied.
    if (!m_layout || m_placing)
        return;
    m_placing = true;
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (const ControlPlacement &cp : m_layout->controls()) {
        QWidget *w = cp.widget;
        if (w->parentWidget() != viewport())
            w->setParent(viewport());
        const QRect r = cp.rect.translated(-scroll);
        // Geometry and visibility are touched only when they differ, so unchanged controls get no
        // move or show events.
        if (w->geometry() != r)
            w->setGeometry(r);
        if (w->isHidden())
            w->show();
    }
    m_placing = false;
}

int RichView::scrollPosition() const
{
    return verticalScrollBar()->value();
}

void RichView::setScrollPosition(int y)
{
    ensureLayout();
    verticalScrollBar()->setValue(y);
}

void RichView::scrollToItem(int i)
{
    const QRect r = layout().itemRect(i);
    if (r.isNull())
        return;
    const int top = scrollPosition();
    const int h = verticalScrollBar()->pageStep();
    // With scroll 100 and page 400, an item at 600..649 scrolls to min(590, 649 - 400 + 10) = 259,
    // leaving 10 pixels below it; an item taller than the page gets its top 10 pixels below the
    // view's top instead.
    if (r.top() < top)
        setScrollPosition(r.top() - 10);
    else if (r.bottom() > top + h)
        setScrollPosition(std::min(r.top() - 10, r.bottom() - h + 10));
}

void RichView::ensureCaretVisible()
{
    const QRect r = layout().caretRect(m_doc->caret());
    const int top = scrollPosition();
    const int h = verticalScrollBar()->pageStep();
    // No extra room for the caret: scrolling by r.bottom() - h + 1 puts its last row on the
    // viewport's last row.
    if (r.top() < top)
        setScrollPosition(r.top());
    else if (r.bottom() > top + h)
        setScrollPosition(r.bottom() - h + 1);
}

void RichView::selectCurrentLine()
{
    const Layout &l = layout();
    const Caret c = m_doc->caret();
    int line = l.lineOfItem(c.item);
    if (line < 0)
        return;
    // A text item over several lines: the line holding the caret offset.
    for (int k = line; k < int(l.lines().size()); ++k) {
        const Line &ln = l.lines()[size_t(k)];
        bool has = false;
        for (int f = ln.firstFragment; f < ln.firstFragment + ln.fragmentCount; ++f) {
            const Fragment &fr = l.fragments()[size_t(f)];
            // An offset equal to the fragment's end also matches, so a caret at a wrap point picks
            // the earlier line; when no line matches, the first line holding the item is used.
            if (fr.item == c.item && (c.offset >= fr.from && c.offset <= fr.from + fr.length))
                has = true;
        }
        if (has) {
            line = k;
            break;
        }
    }
    const Line &ln = l.lines()[size_t(line)];
    const Fragment *first = nullptr;
    const Fragment *last = nullptr;
    for (int f = ln.firstFragment; f < ln.firstFragment + ln.fragmentCount; ++f) {
        const Fragment &fr = l.fragments()[size_t(f)];
        // Floats carry line -1 and do not count as the line's items.
        if (fr.line < 0)
            continue;
        if (!first)
            first = &fr;
        last = &fr;
    }
    if (!first)
        return;
    const bool lastText = m_doc->itemKind(last->item) == ItemKind::Text;
    // A non-text last item ends the selection at offset 1, taking the whole item.
    m_doc->setSelection({first->item, first->from}, {last->item, lastText ? last->from + last->length : 1});
}

QRect RichView::caretViewportRect() const
{
    return layout()
        .caretRect(m_doc->caret())
        .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

QRect RichView::itemViewportRect(int i) const
{
    const QRect r = layout().itemRect(i);
    return r.isNull() ? r : r.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

QSize RichView::sizeHint() const
{
    return {400, 300};
}
QSize RichView::minimumSizeHint() const
{
    return {40, 20};
}

void RichView::paintEvent(QPaintEvent *event)
{
    // Half-built pages are not shown (an update may pump events while it builds).
    if (m_doc->updating() || !showsLayout())
        return;
    ensureLayout();
    QPainter p(viewport());
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The background picture is tiled from the document's origin and scrolls with it.
    if (!m_background.isNull())
        p.drawTiledPixmap(event->rect(), m_background, event->rect().topLeft() + scroll);
    p.translate(-scroll);
    PaintOptions opt;
    // The caret is drawn only when the view has focus, is editable and nothing is selected.
    const bool caret = hasFocus() && !m_readOnly && !m_doc->hasSelection();
    opt.paintCaret = caret;
    m_layout->paint(p, event->rect().translated(scroll), opt);
}

void RichView::setBackgroundPicture(const QPixmap &picture)
{
    m_background = picture;
    viewport()->update();
}

void RichView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (!showsLayout())
        return;
    // A revision change is caught inside ensureLayout; only a width change needs m_stale here.
    if (!m_layout || m_layout->width() != layoutWidth())
        m_stale = true;
    ensureLayout();
    // Called again because the viewport height can change without a rebuild.
    updateScrollBars();
}

void RichView::scrollContentsBy(int, int)
{
    if (!showsLayout())
        return;
    // During an update the layout is not rebuilt, and widgets move only if the current layout
    // still matches the document's revision.
    if (!m_doc->updating())
        ensureLayout();
    if (m_layout && m_layoutRevision == m_doc->revision())
        placeControls();
    viewport()->update();
}

void RichView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos
        = event->position().toPoint() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const Layout &l = layout();
    int tableItem = -1, row = -1, col = -1;
    // Cell editing comes before the caret and ignores read-only; the handler decides through
    // `allow`.
    if (l.cellAt(pos, &tableItem, &row, &col)) {
        if (TableItem *t = m_doc->itemTable(tableItem); t && t->onCellEditing) {
            bool allow = false;
            t->onCellEditing(*t, row, col, allow);
            if (allow) {
                openCellEditor(tableItem, row, col);
                return;
            }
        }
    }
    const int item = l.itemAt(pos);
    // Only a left click on an editable view moves the caret; every click takes focus and reports
    // the item, -1 on empty space.
    if (!m_readOnly && event->button() == Qt::LeftButton) {
        const Caret c = l.caretAt(pos);
        m_doc->setCaret(c.item, c.offset);
        viewport()->update();
    }
    setFocus(Qt::MouseFocusReason);
    emit itemClicked(item);
}

void RichView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void RichView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool RichView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_itemHints) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPoint p = help->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int i = layout().itemAt(p);
        const QString hint = m_doc->validItem(i) ? m_doc->item(i).hint : QString();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, viewport());
        // The tooltip event is consumed whether or not a hint was shown.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void RichView::openCellEditor(int item, int row, int col)
{
    // Only one cell editor at a time; an earlier one is dropped without committing.
    closeCellEditor(false);
    TableItem *t = m_doc->itemTable(item);
    if (!t)
        return;
    const QRect r = layout().cellRect(item, row, col);
    auto *edit = new QLineEdit(viewport());
    const Document &cell = t->cell(row, col).doc();
    // The editor uses the style of the cell's first item, style 0 for an empty cell.
    const int style = cell.isEmpty() ? 0 : cell.item(0).styleNo;
    edit->setFont(m_doc->styles()->textStyle(style).font());
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setText(t->cellText(row, col));
    edit->setGeometry(
        r.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).adjusted(1, 1, -1, -1));
    m_cellEditor = edit;
    m_cellItem = item;
    m_cellRow = row;
    m_cellCol = col;
    // editingFinished fires on Return or when the editor loses focus, and both commit.
    connect(edit, &QLineEdit::editingFinished, this, [this] { closeCellEditor(true); });
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
}

void RichView::closeCellEditor(bool commit)
{
    // The QPointer reads null once the editor has been deleted.
    QLineEdit *edit = m_cellEditor.data();
    if (!edit)
        return;
    // Cleared before anything else, so a nested call made while the editor hides returns at once.
    m_cellEditor = nullptr;
    const QString text = edit->text();
    edit->hide();
    // deleteLater, because this may run inside the editor's own editingFinished signal.
    edit->deleteLater();
    if (!commit || !m_doc)
        return;
    TableItem *t = m_doc->itemTable(m_cellItem);
    // The table or the cell may have gone since the editor opened.
    if (!t || !t->validCell(m_cellRow, m_cellCol))
        return;
    const Document &cell = t->cell(m_cellRow, m_cellCol).doc();
    const int style = cell.isEmpty() ? 0 : cell.item(0).styleNo;
    const int para = cell.isEmpty() ? 0 : cell.item(0).paraNo;
    // The new text keeps the style and paragraph of the cell's first item, 0 for an empty cell.
    t->setCellText(m_cellRow, m_cellCol, text, style, para);
    if (t->onCellEndEdit)
        t->onCellEndEdit(*t, m_cellRow, m_cellCol);
    emit changed();
}

} // namespace rv
