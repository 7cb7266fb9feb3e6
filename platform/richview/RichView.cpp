#include "platform/richview/RichView.h"

#include "platform/base/XmlText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace rv {

namespace {

QString withLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Word moves as desktop text boxes make them: over blanks and then to the next word boundary
// (Chinese text has one between any two characters).
int previousWordStart(const QString &text, int pos)
{
    while (pos > 0 && text.at(pos - 1).isSpace())
        --pos;
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
    f.setPosition(pos);
    return std::max(0, int(f.toPreviousBoundary()));
}

int nextWordStart(const QString &text, int pos)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
    f.setPosition(pos);
    pos = f.toNextBoundary() < 0 ? int(text.size()) : int(f.position());
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
    return pos;
}

// The word (or run of blanks) holding the character at pos; at a word's end, that word.
std::pair<int, int> wordAround(const QString &text, int pos)
{
    if (text.isEmpty())
        return {0, 0};
    pos = std::clamp(pos, 0, int(text.size()));
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
    f.setPosition(pos);
    const bool atEnd = pos == text.size()
        || (pos > 0 && f.isAtBoundary() && text.at(pos - 1).isLetterOrNumber() && !text.at(pos).isLetterOrNumber());
    if (atEnd) {
        const int end = pos;
        return {std::max(0, int(f.toPreviousBoundary())), end};
    }
    const int start = f.isAtBoundary() ? pos : std::max(0, int(f.toPreviousBoundary()));
    f.setPosition(start);
    const int end = int(f.toNextBoundary());
    return {start, end < 0 ? int(text.size()) : end};
}

int characterBefore(const QString &text, int pos)
{
    if (pos >= 2 && text.at(pos - 1).isLowSurrogate() && text.at(pos - 2).isHighSurrogate())
        return pos - 2;
    return std::max(0, pos - 1);
}

int characterAfter(const QString &text, int pos)
{
    if (pos + 1 < text.size() && text.at(pos).isHighSurrogate() && text.at(pos + 1).isLowSurrogate())
        return pos + 2;
    return std::min(int(text.size()), pos + 1);
}

} // namespace

RichView::RichView(QWidget *parent) : QAbstractScrollArea(parent), m_ownDoc(std::make_unique<Document>())
{
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    verticalScrollBar()->setSingleStep(10);
    setDocument(nullptr);
}

RichView::~RichView()
{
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
    if (m_doc == next && m_docConnection)
        return;
    closeCellEditor(false);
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
            if (gone == m_doc) {
                m_doc = nullptr;
                m_docConnection = {};
                setDocument(nullptr);
            }
        });
    documentChanged();
}

void RichView::setMargins(int left, int top, int right, int bottom)
{
    m_margins = QMargins(left, top, right, bottom);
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
        if (m_stale)
            format();
    });
}

int RichView::layoutWidth() const
{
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
    if (m_layout && !m_stale && m_layoutRevision == m_doc->revision() && m_layout->width() == layoutWidth())
        return;
    m_layout = std::make_unique<Layout>(*m_doc, layoutWidth(), m_margins);
    m_layoutRevision = m_doc->revision();
    m_stale = false;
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
    return Layout(*m_doc, width, m_margins).height();
}

void RichView::updateScrollBars()
{
    if (!m_layout)
        return;
    const int h = viewport()->height() > 0 && !testAttribute(Qt::WA_PendingResizeEvent)
        ? viewport()->height()
        : std::max(0, height() - 2 * frameWidth());
    verticalScrollBar()->setPageStep(std::max(1, h));
    verticalScrollBar()->setRange(0, std::max(0, m_layout->height() - h));
    horizontalScrollBar()->setRange(0, 0);
}

void RichView::placeControls()
{
    if (!m_layout || m_placing)
        return;
    m_placing = true;
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (const ControlPlacement &cp : m_layout->controls()) {
        QWidget *w = cp.widget;
        if (w->parentWidget() != viewport())
            w->setParent(viewport());
        const QRect r = cp.rect.translated(-scroll);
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
    if (r.top() < top)
        setScrollPosition(r.top() - 10);
    else if (r.bottom() > top + h)
        setScrollPosition(std::min(r.top() - 10, r.bottom() - h + 10));
}

QRect RichView::shownCaretRect() const
{
    return m_textEditing ? editCaretRect() : layout().caretRect(m_doc->caret());
}

void RichView::ensureCaretVisible()
{
    const QRect r = shownCaretRect();
    const int top = scrollPosition();
    const int h = verticalScrollBar()->pageStep();
    if (r.top() < top)
        setScrollPosition(r.top());
    else if (r.bottom() > top + h)
        setScrollPosition(r.bottom() - h + 1);
    // A text box that grows with its text has no scrolling of its own: the page it stands in
    // scrolls instead.
    RichView *outer = m_textEditing ? enclosingView() : nullptr;
    if (!outer)
        return;
    const QRect shown = caretViewportRect();
    const QPoint at = viewport()->mapTo(outer->viewport(), shown.topLeft());
    const int outerTop = outer->scrollPosition();
    const int outerHeight = outer->verticalScrollBar()->pageStep();
    const int y0 = at.y() + outerTop;
    const int y1 = y0 + shown.height();
    if (y0 < outerTop)
        outer->setScrollPosition(y0 - 10);
    else if (y1 > outerTop + outerHeight)
        outer->setScrollPosition(y1 - outerHeight + 10);
}

RichView *RichView::enclosingView() const
{
    QWidget *parent = parentWidget();
    auto *outer = parent ? qobject_cast<RichView *>(parent->parentWidget()) : nullptr;
    return outer && outer->viewport() == parent ? outer : nullptr;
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
        if (fr.line < 0)
            continue;
        if (!first)
            first = &fr;
        last = &fr;
    }
    if (!first)
        return;
    const bool lastText = m_doc->itemKind(last->item) == ItemKind::Text;
    m_doc->setSelection({first->item, first->from}, {last->item, lastText ? last->from + last->length : 1});
}

QRect RichView::caretViewportRect() const
{
    return shownCaretRect().translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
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
    if (m_doc->updating())
        return;
    ensureLayout();
    QPainter p(viewport());
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The background picture is tiled from the document's origin and scrolls with it.
    if (!m_background.isNull())
        p.drawTiledPixmap(event->rect(), m_background, event->rect().topLeft() + scroll);
    p.translate(-scroll);
    PaintOptions opt;
    const bool caret = hasFocus() && !m_readOnly && !m_doc->hasSelection();
    opt.paintCaret = caret && !m_textEditing;
    m_layout->paint(p, event->rect().translated(scroll), opt);
    if (caret && m_textEditing)
        p.fillRect(editCaretRect(), Qt::black);
}

void RichView::setBackgroundPicture(const QPixmap &picture)
{
    m_background = picture;
    viewport()->update();
}

void RichView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (!m_layout || m_layout->width() != layoutWidth())
        m_stale = true;
    ensureLayout();
    updateScrollBars();
}

void RichView::scrollContentsBy(int, int)
{
    if (!m_doc->updating())
        ensureLayout();
    if (m_layout && m_layoutRevision == m_doc->revision())
        placeControls();
    viewport()->update();
}

void RichView::mousePressEvent(QMouseEvent *event)
{
    if (m_textEditing) {
        setFocus(Qt::MouseFocusReason);
        const QPoint at = event->position().toPoint();
        if (event->button() == Qt::LeftButton) {
            int line = -1;
            const int target = positionAt(at, &line);
            moveEditCaret(target, event->modifiers() & Qt::ShiftModifier, false, line);
            m_dragging = true;
        }
        emit itemClicked(layout().itemAt(at + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value())));
        return;
    }
    const QPoint pos
        = event->position().toPoint() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const Layout &l = layout();
    int tableItem = -1, row = -1, col = -1;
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
    if (!m_readOnly && event->button() == Qt::LeftButton) {
        const Caret c = l.caretAt(pos);
        m_doc->setCaret(c.item, c.offset);
        emit caretMoved();
        viewport()->update();
    }
    setFocus(Qt::MouseFocusReason);
    emit itemClicked(item);
}

void RichView::userEdited()
{
    emit changed();
    ensureCaretVisible();
    viewport()->update();
}

void RichView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_textEditing && m_dragging && (event->buttons() & Qt::LeftButton)) {
        int line = -1;
        const int target = positionAt(event->position().toPoint(), &line);
        moveEditCaret(target, true, false, line);
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void RichView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void RichView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_textEditing || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const auto [start, end] = wordAround(editText(), positionAt(event->position().toPoint()));
    m_dragging = false;
    m_goalX = -1;
    setEditSelection(start, end);
    m_lastEdit = EditKind::Other;
    emit caretMoved();
}

void RichView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_textEditing) {
        QAbstractScrollArea::contextMenuEvent(event);
        return;
    }
    QMenu *menu = createEditMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool RichView::event(QEvent *event)
{
    // The window's own shortcuts must not take the keys a text box answers.
    if (event->type() == QEvent::ShortcutOverride && m_textEditing && isEditShortcut(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void RichView::keyPressEvent(QKeyEvent *event)
{
    if (m_textEditing) {
        if (editKey(event))
            event->accept();
        else
            QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (m_readOnly) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    Document &d = *m_doc;
    const Caret c = d.caret();
    const ParaStyle &ps = d.styles()->paraStyle(d.currentParaStyle());
    switch (event->key()) {
    case Qt::Key_Backspace:
        if (!ps.readOnly && d.deleteBackward())
            userEdited();
        return;
    case Qt::Key_Delete:
        if (!ps.readOnly && d.deleteForward())
            userEdited();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!ps.readOnly && !ps.noWrap) {
            d.insertParagraphBreak();
            userEdited();
        }
        return;
    case Qt::Key_Left:
        if (c.offset > 0)
            d.setCaret(c.item, c.offset - 1);
        else if (c.item > 0)
            d.setCaret(c.item - 1,
                std::max(0, (d.itemKind(c.item - 1) == ItemKind::Text ? int(d.itemText(c.item - 1).size()) : 1) - 1));
        emit caretMoved();
        viewport()->update();
        return;
    case Qt::Key_Right: {
        const int end = d.itemKind(c.item) == ItemKind::Text ? int(d.itemText(c.item).size()) : 1;
        if (c.offset < end)
            d.setCaret(c.item, c.offset + 1);
        else if (c.item + 1 < d.itemCount())
            d.setCaret(c.item + 1, 1);
        emit caretMoved();
        viewport()->update();
        return;
    }
    case Qt::Key_Home:
        d.caretToStart();
        viewport()->update();
        return;
    case Qt::Key_End:
        d.caretToEnd();
        viewport()->update();
        return;
    default:
        break;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !ps.readOnly) {
        d.typeText(text);
        userEdited();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void RichView::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_textEditing) {
        if (!event->commitString().isEmpty())
            replaceSelection(base::xmlCarried(withLineFeeds(event->commitString())), EditKind::Typing);
        event->accept();
        return;
    }
    if (!m_readOnly && !event->commitString().isEmpty()) {
        m_doc->typeText(event->commitString());
        userEdited();
    }
    event->accept();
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
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void RichView::openCellEditor(int item, int row, int col)
{
    closeCellEditor(false);
    TableItem *t = m_doc->itemTable(item);
    if (!t)
        return;
    const QRect r = layout().cellRect(item, row, col);
    auto *edit = new QLineEdit(viewport());
    const Document &cell = t->cell(row, col).doc();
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
    connect(edit, &QLineEdit::editingFinished, this, [this] { closeCellEditor(true); });
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
}

void RichView::closeCellEditor(bool commit)
{
    QLineEdit *edit = m_cellEditor.data();
    if (!edit)
        return;
    m_cellEditor = nullptr;
    const QString text = edit->text();
    edit->hide();
    edit->deleteLater();
    if (!commit || !m_doc)
        return;
    TableItem *t = m_doc->itemTable(m_cellItem);
    if (!t || !t->validCell(m_cellRow, m_cellCol))
        return;
    const Document &cell = t->cell(m_cellRow, m_cellCol).doc();
    const int style = cell.isEmpty() ? 0 : cell.item(0).styleNo;
    const int para = cell.isEmpty() ? 0 : cell.item(0).paraNo;
    t->setCellText(m_cellRow, m_cellCol, text, style, para);
    if (t->onCellEndEdit)
        t->onCellEndEdit(*t, m_cellRow, m_cellCol);
    emit changed();
}

// --- text editing ---------------------------------------------------------------------------

void RichView::setTextEditing(bool on)
{
    m_textEditing = on;
    m_undo.clear();
    m_redo.clear();
    m_lastEdit = EditKind::Other;
}

QString RichView::editText() const
{
    QString out;
    const Document &d = *m_doc;
    for (int i = 0; i < d.itemCount(); ++i) {
        const Item &it = d.item(i);
        if (i > 0 && it.startsLine())
            out += QLatin1Char('\n');
        if (it.kind() == ItemKind::Text)
            out += it.text;
        else if (it.kind() == ItemKind::Tab)
            out += QLatin1Char('\t');
    }
    return out;
}

namespace {

int editLength(const Item &it)
{
    return it.kind() == ItemKind::Text ? int(it.text.size()) : it.kind() == ItemKind::Tab ? 1 : 0;
}

} // namespace

int RichView::positionOf(const Caret &c) const
{
    const Document &d = *m_doc;
    int pos = 0;
    for (int i = 0; i < d.itemCount(); ++i) {
        const Item &it = d.item(i);
        if (i > 0 && it.startsLine())
            ++pos;
        const int len = editLength(it);
        if (i == c.item)
            return pos + std::clamp(c.offset, 0, len);
        pos += len;
    }
    return c.item < 0 ? 0 : pos;
}

Caret RichView::caretOf(int position) const
{
    const Document &d = *m_doc;
    int pos = 0;
    for (int i = 0; i < d.itemCount(); ++i) {
        const Item &it = d.item(i);
        if (i > 0 && it.startsLine())
            ++pos;
        const int len = editLength(it);
        if (position <= pos + len) {
            const int offset = std::max(0, position - pos);
            return {i, it.kind() == ItemKind::Text ? offset : std::min(offset, 1)};
        }
        pos += len;
    }
    if (d.isEmpty())
        return {-1, 0};
    const int last = d.itemCount() - 1;
    return {last, d.item(last).kind() == ItemKind::Text ? int(d.item(last).text.size()) : 1};
}

int RichView::positionAt(const QPoint &viewportPoint, int *line) const
{
    const QPoint p = viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (line)
        *line = layout().lineAtY(p.y());
    return positionOf(layout().caretAt(p));
}

int RichView::editCaret() const
{
    return positionOf(m_doc->caret());
}

int RichView::editAnchor() const
{
    return positionOf(m_doc->selectionAnchor());
}

QString RichView::selectedText() const
{
    const int a = editAnchor();
    const int c = editCaret();
    return editText().mid(std::min(a, c), std::abs(a - c));
}

RichView::EditState RichView::editState() const
{
    return {editText(), editAnchor(), editCaret()};
}

void RichView::setEditSelection(int anchor, int caret)
{
    const int len = int(editText().size());
    anchor = std::clamp(anchor, 0, len);
    caret = std::clamp(caret, 0, len);
    const Caret c = caretOf(caret);
    if (anchor == caret)
        m_doc->setCaret(c.item, c.offset);
    else
        m_doc->setSelection(caretOf(anchor), c);
    viewport()->update();
}

void RichView::setEditText(const EditState &state)
{
    {
        UpdateGuard guard(*m_doc);
        m_doc->clear();
        // A paragraph per line: a line's own item starts it, also when it is empty.
        if (!state.text.isEmpty())
            m_doc->appendPlainText(state.text, 0, 0, false);
        m_editRevision = m_doc->revision();
    }
    setEditSelection(state.anchor, state.caret);
}

void RichView::forgetForeignHistory()
{
    // Text loaded from outside (a stored answer restored) is no step to undo back over.
    if (m_doc->revision() != m_editRevision) {
        m_undo.clear();
        m_redo.clear();
        m_lastEdit = EditKind::Other;
    }
}

void RichView::replaceSelection(const QString &text, EditKind kind)
{
    const int anchor = editAnchor();
    const int caret = editCaret();
    replaceRange(std::min(anchor, caret), std::max(anchor, caret), text, kind);
}

void RichView::replaceRange(int start, int end, const QString &text, EditKind kind)
{
    if (m_readOnly || (start == end && text.isEmpty()))
        return;
    forgetForeignHistory();
    const EditState before = editState();
    // A run of typing or of deleting is undone as one step, as desktop editors keep it.
    if (kind == EditKind::Other || kind != m_lastEdit || before.anchor != before.caret)
        m_undo.push_back(before);
    m_redo.clear();
    const int caret = start + int(text.size());
    setEditText({before.text.left(start) + text + before.text.mid(end), caret, caret});
    m_lastEdit = kind;
    m_goalX = -1;
    userEdited();
}

void RichView::moveEditCaret(int position, bool keepAnchor, bool vertical, int line)
{
    setEditSelection(keepAnchor ? editAnchor() : position, position);
    m_caretAtLineEnd = false;
    if (line >= 0 && layout().lineAtY(editCaretRect().center().y()) != line)
        m_caretAtLineEnd = layout().lineAtY(layout().caretRect(m_doc->caret()).center().y()) == line;
    m_lastEdit = EditKind::Other;
    if (!vertical)
        m_goalX = -1;
    emit caretMoved();
    ensureCaretVisible();
}

QRect RichView::editCaretRect() const
{
    const Layout &l = layout();
    const Caret c = m_doc->caret();
    if (m_caretAtLineEnd || c.offset == 0)
        return l.caretRect(c);
    // The layout shows a position where a text wraps at the end of the upper line; a text box
    // shows it at the start of the next, unless the caret was put at the line's end.
    for (const Fragment &f : l.fragments())
        if (f.item == c.item && f.line >= 0 && f.from == c.offset) {
            const Line &ln = l.lines()[size_t(f.line)];
            return QRectF(f.rect.left(), ln.top, 1, ln.height).toAlignedRect();
        }
    return l.caretRect(c);
}

int RichView::verticalTarget(int lines, int pixels, int *line)
{
    const Layout &l = layout();
    const int len = int(editText().size());
    *line = -1;
    if (len == 0 || l.lines().empty())
        return 0;
    const QRect r = editCaretRect();
    if (m_goalX < 0)
        m_goalX = r.left();
    int y = r.center().y() + pixels;
    if (lines != 0) {
        const int target = l.lineAtY(r.center().y()) + lines;
        if (target < 0)
            return 0;
        if (target >= int(l.lines().size()))
            return len;
        const Line &ln = l.lines()[size_t(target)];
        y = int(ln.top + ln.height / 2);
    } else if (y < l.lines().front().top) {
        return 0;
    } else if (y >= l.lines().back().top + l.lines().back().height) {
        return len;
    }
    *line = l.lineAtY(y);
    return positionOf(l.caretAt(QPoint(m_goalX, y)));
}

int RichView::lineEdge(bool end, int *line) const
{
    const Layout &l = layout();
    *line = -1;
    if (l.lines().empty())
        return 0;
    const int y = editCaretRect().center().y();
    *line = l.lineAtY(y);
    return positionOf(l.caretAt(QPoint(end ? l.width() + 1000 : -1000, y)));
}

void RichView::undo()
{
    forgetForeignHistory();
    if (m_readOnly || m_undo.empty())
        return;
    m_redo.push_back(editState());
    const EditState state = m_undo.back();
    m_undo.pop_back();
    setEditText(state);
    m_lastEdit = EditKind::Other;
    userEdited();
}

void RichView::redo()
{
    forgetForeignHistory();
    if (m_readOnly || m_redo.empty())
        return;
    m_undo.push_back(editState());
    const EditState state = m_redo.back();
    m_redo.pop_back();
    setEditText(state);
    m_lastEdit = EditKind::Other;
    userEdited();
}

void RichView::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void RichView::cut()
{
    if (m_readOnly || selectedText().isEmpty())
        return;
    copy();
    replaceSelection({}, EditKind::Other);
}

void RichView::paste()
{
    if (m_readOnly)
        return;
    // Plain text only, and nothing the stored answer could not carry.
    const QString text = base::xmlCarried(withLineFeeds(QGuiApplication::clipboard()->text()));
    if (!text.isEmpty())
        replaceSelection(text, EditKind::Other);
}

void RichView::deleteSelection()
{
    replaceSelection({}, EditKind::Other);
}

void RichView::selectAll()
{
    m_goalX = -1;
    m_lastEdit = EditKind::Other;
    setEditSelection(0, int(editText().size()));
    emit caretMoved();
}

QMenu *RichView::createEditMenu()
{
    auto *menu = new QMenu(this);
    const bool selected = !selectedText().isEmpty();
    const bool editable = !m_readOnly;
    const auto add = [&](const QString &text, const QKeySequence &keys, bool enabled, auto slot) {
        QAction *a = menu->addAction(text);
        a->setShortcut(keys);
        a->setShortcutVisibleInContextMenu(true);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
    };
    add(QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z), editable && canUndo(), [this] { undo(); });
    add(QStringLiteral("恢复"), QKeySequence(Qt::CTRL | Qt::Key_Y), editable && canRedo(), [this] { redo(); });
    menu->addSeparator();
    add(QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), editable && selected, [this] { cut(); });
    add(QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), selected, [this] { copy(); });
    add(QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V),
        editable && !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
    add(QStringLiteral("删除"), QKeySequence(Qt::Key_Delete), editable && selected, [this] { deleteSelection(); });
    menu->addSeparator();
    add(QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A), !editText().isEmpty(), [this] { selectAll(); });
    return menu;
}

namespace {

enum class EditCommand { None, SelectAll, Copy, Cut, Paste, Undo, Redo };

EditCommand commandOf(const QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    const bool ctrl = mods == Qt::ControlModifier;
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    const bool shift = mods == Qt::ShiftModifier;
    if ((ctrl && key == Qt::Key_A) || e->matches(QKeySequence::SelectAll))
        return EditCommand::SelectAll;
    if ((ctrl && (key == Qt::Key_C || key == Qt::Key_Insert)) || e->matches(QKeySequence::Copy))
        return EditCommand::Copy;
    if ((ctrl && key == Qt::Key_X) || (shift && key == Qt::Key_Delete) || e->matches(QKeySequence::Cut))
        return EditCommand::Cut;
    if ((ctrl && key == Qt::Key_V) || (shift && key == Qt::Key_Insert) || e->matches(QKeySequence::Paste))
        return EditCommand::Paste;
    if ((ctrl && key == Qt::Key_Z) || e->matches(QKeySequence::Undo))
        return EditCommand::Undo;
    if ((ctrl && key == Qt::Key_Y) || (ctrlShift && key == Qt::Key_Z) || e->matches(QKeySequence::Redo))
        return EditCommand::Redo;
    return EditCommand::None;
}

bool isMoveKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

} // namespace

bool RichView::isEditShortcut(const QKeyEvent *event)
{
    if (commandOf(event) != EditCommand::None || isMoveKey(event->key()))
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return mods == Qt::NoModifier && !event->text().isEmpty() && event->text().at(0).isPrint();
}

bool RichView::editKey(QKeyEvent *event)
{
    switch (commandOf(event)) {
    case EditCommand::SelectAll:
        selectAll();
        return true;
    case EditCommand::Copy:
        copy();
        return true;
    case EditCommand::Cut:
        cut();
        return true;
    case EditCommand::Paste:
        paste();
        return true;
    case EditCommand::Undo:
        undo();
        return true;
    case EditCommand::Redo:
        redo();
        return true;
    case EditCommand::None:
        break;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const QString text = editText();
    const int caret = editCaret();
    const int anchor = editAnchor();
    const bool selected = anchor != caret;
    // A selection ends where a move without shift leaves it, as in any desktop text box.
    switch (event->key()) {
    case Qt::Key_Left:
        if (selected && !shift && !ctrl)
            moveEditCaret(std::min(anchor, caret), false);
        else
            moveEditCaret(ctrl ? previousWordStart(text, caret) : characterBefore(text, caret), shift);
        return true;
    case Qt::Key_Right:
        if (selected && !shift && !ctrl)
            moveEditCaret(std::max(anchor, caret), false);
        else
            moveEditCaret(ctrl ? nextWordStart(text, caret) : characterAfter(text, caret), shift);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        int line = -1;
        const int target = verticalTarget(event->key() == Qt::Key_Up ? -1 : 1, 0, &line);
        moveEditCaret(target, shift, true, line);
        return true;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const RichView *outer = enclosingView();
        const int page = std::max(20, (outer ? outer : this)->viewport()->height());
        int line = -1;
        const int target = verticalTarget(0, event->key() == Qt::Key_PageUp ? -page : page, &line);
        moveEditCaret(target, shift, true, line);
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool end = event->key() == Qt::Key_End;
        int line = -1;
        const int target = ctrl ? (end ? int(text.size()) : 0) : lineEdge(end, &line);
        moveEditCaret(target, shift, false, line);
        return true;
    }
    case Qt::Key_Backspace:
        if (selected)
            replaceSelection({}, EditKind::Other);
        else
            replaceRange(ctrl ? previousWordStart(text, caret) : characterBefore(text, caret), caret, {},
                EditKind::DeletingBack);
        return true;
    case Qt::Key_Delete:
        if (selected)
            replaceSelection({}, EditKind::Other);
        else
            replaceRange(
                caret, ctrl ? nextWordStart(text, caret) : characterAfter(text, caret), {}, EditKind::DeletingForward);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        replaceSelection(QStringLiteral("\n"), EditKind::Typing);
        return true;
    default:
        break;
    }
    const QString typed = event->text();
    if (ctrl || typed.isEmpty() || !QChar::isPrint(typed.toUcs4().value(0)))
        return false;
    replaceSelection(base::xmlCarried(typed), EditKind::Typing);
    return true;
}

} // namespace rv
