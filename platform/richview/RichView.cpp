#include "platform/richview/RichView.h"

#include "platform/richview/TextEditor.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace rv {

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
    if (m_editor && m_editor->isReadOnly() != readOnly) {
        m_editor->setReadOnly(readOnly);
        // A locked box still selects and copies from the keyboard.
        if (readOnly)
            m_editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    viewport()->update();
}

void RichView::documentChanged()
{
    if (m_editor) {
        // The editor shows a text box; its page layout is built only when asked (printing).
        m_stale = true;
        if (!m_mirroring)
            syncEditor();
        return;
    }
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
    if (m_editor)
        return;
    auto *self = const_cast<RichView *>(this);
    self->updateScrollBars();
    self->placeControls();
}

void RichView::format()
{
    m_stale = true;
    if (m_editor) {
        syncEditor();
        return;
    }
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
    if (m_editor)
        return documentHeightFor(width());
    return layout().height();
}

int RichView::documentHeightFor(int width) const
{
    if (m_editor) {
        // The whole box, frame included, so its editor never needs to scroll.
        syncEditor();
        return m_editor->contentHeight(width - 2 * frameWidth()) + 2 * frameWidth();
    }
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
    if (m_editor) {
        if (!m_editor->showsPart())
            return m_editor->cursorRect().translated(m_editor->viewport()->pos() + m_editor->pos());
        return m_editor->textRect(m_editor->caret());
    }
    return layout().caretRect(m_doc->caret());
}

void RichView::ensureCaretVisible()
{
    const QRect r = shownCaretRect();
    if (m_editor) {
        // The editor keeps its own caret in view; a box that grows with its text has the
        // page it stands in scroll instead.
        if (RichView *outer = enclosingView()) {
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
        return;
    }
    const int top = scrollPosition();
    const int h = verticalScrollBar()->pageStep();
    if (r.top() < top)
        setScrollPosition(r.top());
    else if (r.bottom() > top + h)
        setScrollPosition(r.bottom() - h + 1);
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
    if (m_doc->updating() || m_editor)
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
    if (m_editor) {
        placeEditor();
        return;
    }
    if (!m_layout || m_layout->width() != layoutWidth())
        m_stale = true;
    ensureLayout();
    updateScrollBars();
}

void RichView::scrollContentsBy(int, int)
{
    if (m_editor)
        return;
    if (!m_doc->updating())
        ensureLayout();
    if (m_layout && m_layoutRevision == m_doc->revision())
        placeControls();
    viewport()->update();
}

void RichView::mousePressEvent(QMouseEvent *event)
{
    if (m_editor) {
        // The editor covers the page; what reaches the view itself only asks for the box.
        setFocus(Qt::MouseFocusReason);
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

bool RichView::event(QEvent *event)
{
    // Keys and the input method sent to the box itself go to its editor; a key the editor
    // passes on to its parents arrives here as any unanswered key does.
    if (m_editor) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (m_editor->passedOn(event))
                break;
            [[fallthrough]];
        case QEvent::InputMethod:
            QCoreApplication::sendEvent(m_editor, event);
            // Unanswered, a key has already gone on through this view to the page; a shortcut
            // the editor does not claim stays free for the window.
            if (event->type() == QEvent::ShortcutOverride)
                return event->isAccepted();
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QAbstractScrollArea::event(event);
}

void RichView::keyPressEvent(QKeyEvent *event)
{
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
    if (!on) {
        setFocusProxy(nullptr);
        delete m_editor.data();
        m_stale = true;
        documentChanged();
        return;
    }
    if (m_editor)
        return;
    auto *editor = new TextEditor(viewport());
    m_editor = editor;
    editor->setPalette(viewport()->palette());
    editor->setReadOnly(m_readOnly);
    setFocusProxy(editor);
    connect(editor, &TextEditor::linesReplaced, this, &RichView::mirrorLines);
    connect(editor->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_mirrorChanged)
            return;
        m_mirrorChanged = false;
        emit changed();
        placeEditor();
    });
    // The editor scrolling itself (to a caret it no longer shows) scrolls the page instead.
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_editor->showsPart() && !m_editor->placing()) {
            ensureCaretVisible();
            placeEditor();
        }
    });
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        emit caretMoved();
        ensureCaretVisible();
    });
    m_mirrored = ~m_doc->revision();
    syncEditor();
    placeEditor();
    editor->show();
}

void RichView::placeEditor()
{
    if (!m_editor)
        return;
    RichView *outer = enclosingView();
    if (!outer) {
        m_editor->showAll(viewport()->rect());
        return;
    }
    // The part of the box the page shows; the page's viewport is watched for its size.
    if (m_watched != outer->viewport()) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = outer->viewport();
        m_watched->installEventFilter(this);
    }
    const int top = viewport()->mapFrom(outer->viewport(), QPoint(0, 0)).y();
    const int h = viewport()->height();
    const int from = std::clamp(top, 0, h);
    const int to = std::clamp(top + outer->viewport()->height(), from, h);
    m_editor->showPart(viewport()->rect(), from, to);
}

bool RichView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::Resize)
        placeEditor();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void RichView::moveEvent(QMoveEvent *event)
{
    QAbstractScrollArea::moveEvent(event);
    // A page scrolling moves its boxes.
    placeEditor();
}

void RichView::syncEditor() const
{
    if (!m_editor)
        return;
    TextEditor &e = *m_editor;
    const TextStyle &style = m_doc->styles()->textStyle(0);
    if (e.font() != style.font())
        e.setFont(style.font());
    QPalette pal = e.palette();
    if (pal.color(QPalette::Text) != style.color) {
        pal.setColor(QPalette::Text, style.color);
        e.setPalette(pal);
    }
    if (e.textMargins() != m_margins) {
        e.setTextMargins(m_margins);
        const_cast<RichView *>(this)->placeEditor();
    }
    if (m_doc->revision() == m_mirrored)
        return;
    // Text from outside (a stored answer restored, a copied page): the editor takes it as it
    // is and the document becomes one item per line, so later edits replace lines.
    QString text;
    bool oneItemPerLine = true;
    for (int i = 0; i < m_doc->itemCount(); ++i) {
        const Item &it = m_doc->item(i);
        if (i > 0 && it.startsLine())
            text += QLatin1Char('\n');
        else if (i > 0)
            oneItemPerLine = false;
        if (it.kind() == ItemKind::Text)
            text += it.text;
        else if (it.kind() == ItemKind::Tab)
            text += QLatin1Char('\t');
        if (it.kind() != ItemKind::Text || it.styleNo != 0)
            oneItemPerLine = false;
    }
    e.load(text);
    if (!oneItemPerLine) {
        const QScopedValueRollback<bool> mirroring(m_mirroring, true);
        m_doc->replaceLines(0, m_doc->itemCount(), text.split(QLatin1Char('\n')));
    }
    m_mirrored = m_doc->revision();
}

void RichView::mirrorLines(int first, int count, const QStringList &lines)
{
    bool same = count == lines.size() && first + count <= m_doc->itemCount();
    for (int k = 0; same && k < count; ++k)
        same = m_doc->item(first + k).text == lines[k];
    if (same)
        return;
    {
        const QScopedValueRollback<bool> mirroring(m_mirroring, true);
        m_doc->replaceLines(first, count, lines);
    }
    m_mirrored = m_doc->revision();
    m_mirrorChanged = true;
}

TextEditor *RichView::textEditor() const
{
    syncEditor();
    return m_editor;
}

QString RichView::editText() const
{
    syncEditor();
    return m_editor ? m_editor->text() : QString();
}

int RichView::editCaret() const
{
    syncEditor();
    return m_editor ? m_editor->caret() : 0;
}

int RichView::editAnchor() const
{
    syncEditor();
    return m_editor ? m_editor->anchor() : 0;
}

QString RichView::selectedText() const
{
    syncEditor();
    return m_editor ? m_editor->textCursor().selection().toPlainText() : QString();
}

void RichView::setEditSelection(int anchor, int caret)
{
    syncEditor();
    if (m_editor)
        m_editor->select(anchor, caret);
}

bool RichView::canUndo() const
{
    syncEditor();
    return m_editor && !m_readOnly && m_editor->document()->isUndoAvailable();
}

bool RichView::canRedo() const
{
    syncEditor();
    return m_editor && !m_readOnly && m_editor->document()->isRedoAvailable();
}

void RichView::undo()
{
    syncEditor();
    if (m_editor && !m_readOnly)
        m_editor->undo();
}

void RichView::redo()
{
    syncEditor();
    if (m_editor && !m_readOnly)
        m_editor->redo();
}

void RichView::cut()
{
    syncEditor();
    if (m_editor)
        m_editor->cut();
}

void RichView::copy() const
{
    syncEditor();
    if (m_editor)
        m_editor->copy();
}

void RichView::paste()
{
    syncEditor();
    if (m_editor)
        m_editor->paste();
}

void RichView::deleteSelection()
{
    syncEditor();
    if (m_editor)
        m_editor->deleteSelection();
}

void RichView::selectAll()
{
    syncEditor();
    if (m_editor)
        m_editor->selectAll();
}

QMenu *RichView::createEditMenu()
{
    syncEditor();
    return m_editor ? m_editor->createStandardContextMenu() : nullptr;
}

QVariant RichView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!m_editor)
        return QAbstractScrollArea::inputMethodQuery(query);
    syncEditor();
    const QVariant v = m_editor->inputMethodQuery(query);
    // Rectangles in the view's own coordinates.
    const QPoint offset = m_editor->mapTo(this, QPoint());
    if (v.typeId() == QMetaType::QRectF)
        return v.toRectF().translated(offset);
    if (v.typeId() == QMetaType::QRect)
        return v.toRect().translated(offset);
    return v;
}

} // namespace rv
