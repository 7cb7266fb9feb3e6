#include "platform/richview/TextEditor.h"

#include "platform/base/XmlText.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

namespace rv {

namespace {

// Line ends of any platform as the box keeps them, without what XML cannot carry.
QString carried(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return base::xmlCarried(text);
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
    setPlainText(text);
    m_loading = false;
    m_lines = document()->blockCount();
    m_undoCharacters = 0;
}

QString TextEditor::text() const
{
    return toPlainText();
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

void TextEditor::deleteSelection()
{
    if (isReadOnly())
        return;
    QTextCursor c = textCursor();
    c.removeSelectedText();
    setTextCursor(c);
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
        const QAbstractTextDocumentLayout *layout = document()->documentLayout();
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            height += layout->blockBoundingRect(b).height();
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

void TextEditor::setTextMargins(const QMargins &margins)
{
    m_margins = margins;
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
    m_undoCharacters += removed + added;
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
        shown << b.text();
        if (b == last)
            break;
    }
    const int firstLine = first.blockNumber();
    emit linesReplaced(firstLine, int(shown.size()) - (lines - oldLines), shown);
}

bool TextEditor::event(QEvent *event)
{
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

void TextEditor::keyPressEvent(QKeyEvent *event)
{
    // Qt's Backspace takes one code point; a character made of several (a letter and its
    // accent, an emoji sequence) goes whole, as Delete, the caret and the mouse treat it.
    QTextCursor c = textCursor();
    if (!isReadOnly() && event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)
        && !c.hasSelection() && c.position() > 0) {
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
    const QString typed = event->text();
    if (!typed.isEmpty() && base::xmlCarried(typed) != typed) {
        QKeyEvent kept(event->type(), event->key(), event->modifiers(), base::xmlCarried(typed), event->isAutoRepeat(),
            ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&kept);
        event->setAccepted(kept.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty() && carried(commit) != commit) {
        QInputMethodEvent kept(event->preeditString(), event->attributes());
        kept.setCommitString(carried(commit), event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&kept);
        event->setAccepted(kept.isAccepted());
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
    const QString text = source->hasText() ? carried(source->text()) : QString();
    if (text.isEmpty())
        return;
    QTextCursor c = textCursor();
    c.insertText(text);
    setTextCursor(c);
    ensureCursorVisible();
}

} // namespace rv
