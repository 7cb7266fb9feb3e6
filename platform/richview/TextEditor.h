#pragma once

// The editing of a text box (TextBox): Qt's own plain-text editor, so keys,
// the mouse, the clipboard, undo, the standard context menu and the input method (composition
// shown at the caret, the candidate window placed by the cursor rectangle) behave as in every
// other editable text of the program, at the cost of the change and not of the whole text.
//
// What it adds: the caret and a selection stand only between whole characters (grapheme
// clusters), also for Backspace and programmatic selections; text XML cannot carry never
// enters (typing, committing, pasting, dropping), and every line break is a line of its own,
// whatever key or paste made it; the text may be bounded, as a line edit's maximum length
// bounds it; Ctrl+Y redoes on every desktop; the undo history is bounded in memory; and every
// edit is reported as the lines it replaced, as the editor's plain text has them, so the box's
// document mirrors that text line for line. Composing (text not committed yet) is no edit.

#include <QMargins>
#include <QPlainTextEdit>

#include <functional>
#include <vector>

namespace rv {

class TextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextEditor(QWidget *parent = nullptr);

    // Text from outside (a stored answer): replaces everything, with no step to undo, and is
    // taken whole even past the capacity.
    void load(const QString &text);
    // The editor's plain text: "\n" line ends, a no-break space as a space.
    QString text() const;

    // What a text costs against the capacity: additive over whole characters, a line break
    // given as "\n".
    using Cost = std::function<qsizetype(QStringView)>;
    // Typing, composing, pasting and dropping take only the whole characters that still fit,
    // refusing the rest as a line edit with a maximum length does. No capacity: any length.
    void setCapacity(qsizetype capacity, Cost cost);

    int caret() const;
    int anchor() const;
    // Positions are put on the nearest character boundary at or before them.
    void select(int anchor, int caret);
    // Read-only that still selects and copies, from the mouse and from the keyboard.
    void setLocked(bool locked);
    // Where the caret stands at a position (this widget's coordinates).
    QRect positionRect(int position) const;
    // The height the text takes laid out for a box `width` pixels wide (margins, frame included).
    int contentHeight(int width) const;
    void setTextMargins(const QMargins &margins);
    // Where the caret stands at a position with the whole text laid out in the box, margins
    // included, whatever part the editor shows.
    QRect textRect(int position) const;
    // The editor covers `area` (its parent's coordinates) and scrolls itself.
    void showAll(const QRect &area);
    // The editor covers only lines top .. bottom of `area` (area's coordinates), standing
    // where they stand when the whole text is laid out there.
    void showPart(const QRect &area, int top, int bottom);
    bool showsPart() const { return m_windowed; }
    bool placing() const { return m_placing; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QMargins textMargins() const { return m_margins; }

    // Whether the editor let `event` go on to its parents (a key it does not answer).
    bool passedOn(const QEvent *event) const { return event == m_passedOn; }

    // Past this many characters of changes the undo history is let go, and with it the text
    // only undo still held: memory stays bounded however much is typed, pasted and deleted.
    static constexpr qsizetype kUndoCharacters = 4 * 1024 * 1024;

signals:
    // Lines first .. first+count-1 of the text as it was are now `lines`.
    void linesReplaced(int first, int count, const QStringList &lines);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    qreal lineHeight(int line) const; // of text line (block) `line`, cached
    void contentsChanging(int position, int removed, int added);
    int boundaryAtOrBefore(int position) const;
    // The whole characters of `text` that fit in place of positions from .. to.
    QString fitting(const QString &text, int from, int to) const;
    // Puts `text` in place of the selection as typing does; false when nothing changed.
    bool insertTyped(const QString &text);

    QMargins m_margins;
    // The height of each line of the text as laid out at m_heightsWidth (-1: not known yet),
    // so a change costs the lines it touched, not the whole text.
    mutable std::vector<qreal> m_heights;
    mutable int m_heightsWidth = -1;
    int m_lines = 1; // blocks before the change being reported
    bool m_loading = false;
    bool m_windowed = false;
    bool m_placing = false;
    const QEvent *m_passedOn = nullptr;
    qsizetype m_undoCharacters = 0;
    qsizetype m_capacity = -1;
    Cost m_cost;
    // While an input method event is handled: how many characters it changes (0: it only
    // composes, which changes no text).
    qsizetype m_composeChange = -1;
};

} // namespace rv
