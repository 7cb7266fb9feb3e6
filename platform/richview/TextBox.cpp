#include "platform/richview/TextBox.h"

#include "platform/richview/TextEditor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>

namespace rv {

TextBox::TextBox(QWidget *parent) : RichView(parent)
{
    setAttribute(Qt::WA_InputMethodEnabled);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *editor = new TextEditor(viewport());
    m_editor = editor;
    editor->setPalette(viewport()->palette());
    setFocusProxy(editor);
    connect(editor, &TextEditor::linesReplaced, this, &TextBox::mirrorLines);
    connect(editor->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_mirrorChanged)
            return;
        m_mirrorChanged = false;
        emit changed();
        placeEditor();
        // Grown to its text by the change, the box has the page show the caret again.
        ensureCaretVisible();
    });
    // The editor scrolling itself (to a caret it no longer shows) scrolls the page instead.
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_editor->showsPart() && !m_editor->placing()) {
            ensureCaretVisible();
            placeEditor();
        }
    });
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] { ensureCaretVisible(); });
    m_mirrored = ~document().revision();
    syncEditor();
    placeEditor();
    editor->show();
}

TextBox::~TextBox() = default;

TextEditor *TextBox::editor() const
{
    syncEditor();
    return m_editor;
}

void TextBox::setReadOnly(bool readOnly)
{
    RichView::setReadOnly(readOnly);
    if (m_editor && m_editor->isReadOnly() != readOnly)
        m_editor->setLocked(readOnly);
}

void TextBox::format()
{
    syncEditor();
}

int TextBox::documentHeight() const
{
    return documentHeightFor(width());
}

int TextBox::documentHeightFor(int width) const
{
    syncEditor();
    return m_editor->contentHeight(width - 2 * frameWidth()) + 2 * frameWidth();
}

void TextBox::documentChanged()
{
    if (!m_mirroring)
        syncEditor();
}

QRect TextBox::shownCaretRect() const
{
    if (!m_editor->showsPart())
        return m_editor->cursorRect().translated(m_editor->viewport()->pos() + m_editor->pos());
    return m_editor->textRect(m_editor->caret());
}

QRect TextBox::caretViewportRect() const
{
    syncEditor();
    return m_editor ? shownCaretRect() : QRect();
}

void TextBox::ensureCaretVisible()
{
    // The editor keeps its own caret in view; a box that grows with its text has the page it
    // stands in scroll instead.
    RichView *outer = enclosingView();
    if (!outer || !m_editor)
        return;
    const QRect shown = shownCaretRect();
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

RichView *TextBox::enclosingView() const
{
    QWidget *parent = parentWidget();
    auto *outer = parent ? qobject_cast<RichView *>(parent->parentWidget()) : nullptr;
    return outer && outer->viewport() == parent ? outer : nullptr;
}

void TextBox::placeEditor()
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

bool TextBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::Resize)
        placeEditor();
    return RichView::eventFilter(watched, event);
}

void TextBox::resizeEvent(QResizeEvent *event)
{
    RichView::resizeEvent(event);
    placeEditor();
}

void TextBox::moveEvent(QMoveEvent *event)
{
    RichView::moveEvent(event);
    // A page scrolling moves its boxes.
    placeEditor();
}

void TextBox::mousePressEvent(QMouseEvent *)
{
    // The editor covers the box; what reaches the box itself only asks for it.
    setFocus(Qt::MouseFocusReason);
}

bool TextBox::event(QEvent *event)
{
    // Keys and the input method sent to the box itself go to its editor; a key the editor
    // passes on to its parents arrives here as any unanswered key does.
    if (!m_editor)
        return RichView::event(event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (m_editor->passedOn(event))
            break;
        [[fallthrough]];
    case QEvent::InputMethod:
        QCoreApplication::sendEvent(m_editor, event);
        // Unanswered, a key has already gone on through this box to the page; a shortcut the
        // editor does not claim stays free for the window.
        if (event->type() == QEvent::ShortcutOverride)
            return event->isAccepted();
        event->accept();
        return true;
    default:
        break;
    }
    return RichView::event(event);
}

void TextBox::syncEditor() const
{
    if (!m_editor)
        return;
    TextEditor &e = *m_editor;
    const Document &doc = document();
    const TextStyle &style = doc.styles()->textStyle(0);
    if (e.font() != style.font())
        e.setFont(style.font());
    QPalette pal = e.palette();
    if (pal.color(QPalette::Text) != style.color) {
        pal.setColor(QPalette::Text, style.color);
        e.setPalette(pal);
    }
    if (e.textMargins() != margins()) {
        e.setTextMargins(margins());
        const_cast<TextBox *>(this)->placeEditor();
    }
    if (doc.revision() == m_mirrored)
        return;
    // Text from outside (a stored answer restored, a copied page): the editor takes it and
    // the document becomes its plain text, one item per line, so later edits replace lines.
    QString text;
    bool oneItemPerLine = true;
    for (int i = 0; i < doc.itemCount(); ++i) {
        const Item &it = doc.item(i);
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
    const QString shown = e.text();
    if (!oneItemPerLine || shown != text) {
        const QScopedValueRollback<bool> mirroring(m_mirroring, true);
        const_cast<Document &>(doc).replaceLines(0, doc.itemCount(), shown.split(QLatin1Char('\n')));
    }
    m_mirrored = doc.revision();
}

void TextBox::mirrorLines(int first, int count, const QStringList &lines)
{
    Document &doc = document();
    bool same = count == lines.size() && first + count <= doc.itemCount();
    for (int k = 0; same && k < count; ++k)
        same = doc.item(first + k).text == lines[k];
    if (same)
        return;
    {
        const QScopedValueRollback<bool> mirroring(m_mirroring, true);
        doc.replaceLines(first, count, lines);
    }
    m_mirrored = doc.revision();
    m_mirrorChanged = true;
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    syncEditor();
    const QVariant v = m_editor->inputMethodQuery(query);
    // Rectangles in the box's own coordinates.
    const QPoint offset = m_editor->mapTo(this, QPoint());
    if (v.typeId() == QMetaType::QRectF)
        return v.toRectF().translated(offset);
    if (v.typeId() == QMetaType::QRect)
        return v.toRect().translated(offset);
    return v;
}

} // namespace rv
