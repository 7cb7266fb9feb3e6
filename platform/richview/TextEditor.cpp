#include "platform/richview/TextEditor.h"

#include "platform/base/XmlText.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>

namespace rv {

namespace {

// Line ends of any platform, and the separators Qt's plain text turns into line ends, as the
// box keeps them (a line of its own each); without what XML cannot carry.
QString carried(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar &c : text) {
        switch (c.unicode()) {
        case u'\r':
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
        case 0xFDD0: // Qt's marks of a frame's start and end
        case 0xFDD1:
            c = QLatin1Char('\n');
            break;
        default:
            break;
        }
    }
    return base::xmlCarried(text);
}

// A line as the editor's plain text has it: a no-break space shows as a space there.
QString shownLine(QString line)
{
    line.replace(QChar::Nbsp, QLatin1Char(' '));
    return line;
}

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool isRedo(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Y && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Whether Qt's editor takes the key's text as typed text (and not as a shortcut).
bool typesText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty() || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
        || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

} // namespace

TextEditor::TextEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the box, as it always did.
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setAutoFillBackground(true);
    connect(document(), &QTextDocument::contentsChange, this, &TextEditor::contentsChanging);
}

void TextEditor::load(const QString &text)
{
    m_loading = true;
    setPlainText(carried(text));
    m_loading = false;
    m_lines = document()->blockCount();
    m_undoCharacters = 0;
    m_heights.clear();
}

QString TextEditor::text() const
{
    return toPlainText();
}

void TextEditor::setCapacity(qsizetype capacity, Cost cost)
{
    m_capacity = cost ? capacity : -1;
    m_cost = std::move(cost);
}

QString TextEditor::fitting(const QString &text, int from, int to) const
{
    if (m_capacity < 0 || text.isEmpty())
        return text;
    QTextCursor replaced(document());
    replaced.setPosition(from);
    replaced.setPosition(to, QTextCursor::KeepAnchor);
    const qsizetype room = m_capacity - m_cost(toPlainText()) + m_cost(replaced.selection().toPlainText());
    const QString shown = shownLine(text);
    if (m_cost(shown) <= room)
        return text;
    // Whole characters from the start, as many as fit.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown);
    qsizetype used = 0;
    qsizetype end = 0;
    for (qsizetype next = characters.toNextBoundary(); next > end; next = characters.toNextBoundary()) {
        used += m_cost(QStringView(shown).sliced(end, next - end));
        if (used > room)
            break;
        end = next;
    }
    return text.left(end);
}

bool TextEditor::insertTyped(const QString &text)
{
    QTextCursor c = textCursor();
    const QString kept = fitting(text, c.selectionStart(), c.selectionEnd());
    if (kept.isEmpty() && !c.hasSelection())
        return false;
    c.insertText(kept);
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

int TextEditor::caret() const
{
    return textCursor().position();
}

int TextEditor::anchor() const
{
    return textCursor().anchor();
}

int TextEditor::boundaryAtOrBefore(int position) const
{
    position = std::clamp(position, 0, std::max(0, document()->characterCount() - 1));
    const QTextBlock block = document()->findBlock(position);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, block.text());
    characters.setPosition(position - block.position());
    if (!characters.isAtBoundary())
        characters.toPreviousBoundary();
    return block.position() + int(std::max<qsizetype>(0, characters.position()));
}

void TextEditor::select(int anchor, int caret)
{
    QTextCursor c(document());
    c.setPosition(boundaryAtOrBefore(anchor));
    c.setPosition(boundaryAtOrBefore(caret), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TextEditor::setLocked(bool locked)
{
    setReadOnly(locked);
    if (locked)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QRect TextEditor::positionRect(int position) const
{
    QTextCursor c(document());
    c.setPosition(std::clamp(position, 0, std::max(0, document()->characterCount() - 1)));
    return cursorRect(c).translated(viewport()->pos());
}

int TextEditor::contentHeight(int width) const
{
    const int textWidth = width - 2 * frameWidth() - m_margins.left() - m_margins.right();
    qreal height = 0;
    if (textWidth == viewport()->width()) {
        const int lines = document()->blockCount();
        for (int i = 0; i < lines; ++i)
            height += lineHeight(i);
    } else {
        // Another width than the box has now: lay the lines out as the editor would.
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            QTextLayout l(b.text(), font());
            l.setTextOption(document()->defaultTextOption());
            l.beginLayout();
            for (QTextLine line = l.createLine(); line.isValid(); line = l.createLine()) {
                line.setLeadingIncluded(true);
                line.setLineWidth(std::max(1, textWidth));
                height += line.height();
            }
            l.endLayout();
        }
    }
    return int(std::ceil(height)) + m_margins.top() + m_margins.bottom() + 2 * frameWidth();
}

QVariant TextEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Qt's plain editor answers in its viewport's coordinates; the input method places its
    // window from the widget's, and the margins put the viewport off the widget's origin.
    const QVariant v = QPlainTextEdit::inputMethodQuery(query);
    if (query != Qt::ImCursorRectangle && query != Qt::ImAnchorRectangle)
        return v;
    return v.toRectF().translated(viewport()->pos());
}

qreal TextEditor::lineHeight(int line) const
{
    const int textWidth = viewport()->width();
    if (m_heightsWidth != textWidth || m_heights.size() != size_t(document()->blockCount())) {
        m_heights.assign(size_t(document()->blockCount()), -1);
        m_heightsWidth = textWidth;
    }
    qreal &h = m_heights[size_t(line)];
    if (h < 0)
        h = document()->documentLayout()->blockBoundingRect(document()->findBlockByNumber(line)).height();
    return h;
}

QRect TextEditor::textRect(int position) const
{
    position = std::clamp(position, 0, std::max(0, document()->characterCount() - 1));
    const QTextBlock block = document()->findBlock(position);
    const int number = block.blockNumber();
    qreal top = m_margins.top();
    for (int i = 0; i < number; ++i)
        top += lineHeight(i);
    lineHeight(number); // lays the line out
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    if (!line.isValid())
        return QRect(m_margins.left(), int(top), 1, fontMetrics().height());
    const qreal x = line.cursorToX(position - block.position());
    return QRectF(m_margins.left() + x, top + line.y(), 1, line.height()).toAlignedRect();
}

void TextEditor::showAll(const QRect &area)
{
    m_windowed = false;
    setCenterOnScroll(false);
    setGeometry(area);
    setViewportMargins(m_margins);
}

void TextEditor::showPart(const QRect &area, int top, int bottom)
{
    // The editor's own work walks the lines from the first it shows to the caret: standing
    // as tall as a long text, every key would cost the lines above it. So it covers only the
    // part shown, scrolled by whole lines to where that part starts.
    const QScopedValueRollback<bool> placing(m_placing, true);
    m_windowed = true;
    // Lets the last lines stand at the editor's top, as they do when the page shows the end.
    setCenterOnScroll(true);
    const qreal want = std::max(0, top - m_margins.top());
    const int lines = document()->blockCount();
    qreal y = 0;
    int line = 0;
    for (; line + 1 < lines; ++line) {
        const qreal h = lineHeight(line);
        if (y + h > want)
            break;
        y += h;
    }
    const QTextBlock block = document()->findBlockByNumber(line);
    const int firstLine = block.firstLineNumber(); // visual lines before the block
    int inBlock = 0;
    if (const QTextLayout *layout = block.isValid() ? block.layout() : nullptr)
        while (inBlock + 1 < layout->lineCount() && y + layout->lineAt(inBlock + 1).y() <= want)
            ++inBlock;
    const int visualLine = firstLine + inBlock;
    const int lineTop
        = visualLine == 0 ? 0 : m_margins.top() + int(std::lround(y + block.layout()->lineAt(inBlock).y()));
    // A line more than shown below, so the last shown line never counts as cut off.
    const int height = std::max(1, bottom - lineTop) + 2 * fontMetrics().height();
    setGeometry(area.left(), area.top() + lineTop, area.width(), height);
    setViewportMargins(m_margins.left(), visualLine == 0 ? m_margins.top() : 0, m_margins.right(), 0);
    verticalScrollBar()->setValue(visualLine);
}

void TextEditor::setTextMargins(const QMargins &margins)
{
    m_margins = margins;
    if (!m_windowed)
        setViewportMargins(margins);
}

void TextEditor::contentsChanging(int position, int removed, int added)
{
    const QTextDocument *doc = document();
    const int lines = doc->blockCount();
    const int oldLines = m_lines;
    m_lines = lines;
    if (m_loading)
        return;
    if (m_composeChange == 0) {
        // Only the composition shown in the caret's line changed: no text, no step to undo;
        // the line's height may have.
        if (const size_t line = size_t(doc->findBlock(position).blockNumber()); line < m_heights.size())
            m_heights[line] = -1;
        return;
    }
    // What an input method changes is reported as its whole line; only the change counts.
    m_undoCharacters += m_composeChange > 0 ? m_composeChange : removed + added;
    if (m_undoCharacters > kUndoCharacters) {
        // Dropping the history lets the document release the text only undo still held.
        m_undoCharacters = 0;
        QTimer::singleShot(0, this, [this] {
            document()->setUndoRedoEnabled(false);
            document()->setUndoRedoEnabled(true);
        });
    }
    const QTextBlock first = doc->findBlock(position);
    QTextBlock last = doc->findBlock(position + added);
    if (!last.isValid())
        last = doc->lastBlock();
    QStringList shown;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        shown << shownLine(b.text());
        if (b == last)
            break;
    }
    const int firstLine = first.blockNumber();
    const int replaced = int(shown.size()) - (lines - oldLines);
    if (m_heights.size() == size_t(oldLines) && firstLine + replaced <= oldLines) {
        m_heights.erase(m_heights.begin() + firstLine, m_heights.begin() + firstLine + replaced);
        m_heights.insert(m_heights.begin() + firstLine, size_t(shown.size()), -1);
    } else {
        m_heights.clear();
    }
    emit linesReplaced(firstLine, replaced, shown);
}

bool TextEditor::event(QEvent *event)
{
    // Keys the editor answers beyond Qt's own are not left to the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && !isReadOnly()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isReturn(key) || isRedo(key)) {
            event->accept();
            m_passedOn = nullptr;
            return true;
        }
    }
    const bool handled = QPlainTextEdit::event(event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        m_passedOn = event->isAccepted() ? nullptr : event;
        break;
    default:
        break;
    }
    return handled;
}

void TextEditor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_heights.clear();
    QPlainTextEdit::changeEvent(event);
}

void TextEditor::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Qt's Backspace takes one code point; a character made of several (a letter and its
    // accent, an emoji sequence) goes whole, as Delete, the caret and the mouse treat it.
    QTextCursor c = textCursor();
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier) && !c.hasSelection()
        && c.position() > 0) {
        QTextCursor before = c;
        before.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        const int length = c.position() - before.position();
        if (length > 2 || (length == 2 && !before.selectedText().at(0).isHighSurrogate())) {
            before.removeSelectedText();
            setTextCursor(before);
            ensureCursorVisible();
            event->accept();
            return;
        }
    }
    if (isRedo(event)) {
        redo();
        event->accept();
        return;
    }
    // Every Return breaks the line, whatever modifier is held: Qt would put Shift+Return's
    // line separator inside the line.
    if (isReturn(event)) {
        insertTyped(QStringLiteral("\n"));
        event->accept();
        return;
    }
    if (typesText(event)) {
        const QString typed = event->text();
        const QString kept = carried(typed);
        if (kept != typed || fitting(kept, c.selectionStart(), c.selectionEnd()) != kept) {
            insertTyped(kept);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // What is composed stands in the caret's line and may make it taller.
    if (const size_t line = size_t(textCursor().blockNumber()); line < m_heights.size())
        m_heights[line] = -1;
    if (isReadOnly()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // As Qt's editor takes it: a selection goes with any input, then the commit replaces
    // the range given relative to the caret.
    const QTextCursor c = textCursor();
    const QString commit = event->commitString();
    const bool input = !commit.isEmpty() || event->replacementLength() > 0
        || event->preeditString() != c.block().layout()->preeditAreaText();
    const int selected = input ? c.selectionEnd() - c.selectionStart() : 0;
    const int at = (input ? c.selectionStart() : c.position()) + event->replacementStart();
    const auto before = [&](int p) { return p > c.selectionStart() ? p + selected : p; };
    int from = before(at);
    int to = before(at + event->replacementLength());
    if (selected > 0) {
        from = std::min(from, c.selectionStart());
        to = std::max(to, c.selectionEnd());
    }
    const QString kept = commit.isEmpty() ? commit : fitting(carried(commit), from, to);
    const QScopedValueRollback<qsizetype> change(
        m_composeChange, qsizetype(selected) + event->replacementLength() + kept.size());
    if (kept != commit) {
        QInputMethodEvent fitted(event->preeditString(), event->attributes());
        fitted.setCommitString(kept, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&fitted);
        event->setAccepted(fitted.isAccepted());
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

bool TextEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText() && !carried(source->text()).isEmpty();
}

void TextEditor::insertFromMimeData(const QMimeData *source)
{
    // Plain text only, and nothing the stored answer could not carry.
    if (isReadOnly() || !source->hasText())
        return;
    const QString text = carried(source->text());
    if (!text.isEmpty())
        insertTyped(text);
}

} // namespace rv
