#pragma once

// The editing of a text box (RichView::setTextEditing): Qt's own plain-text editor, so keys,
// the mouse, the clipboard, undo, the standard context menu and the input method (composition
// shown at the caret, the candidate window placed by the cursor rectangle) behave as in every
// other editable text of the program, at the cost of the change and not of the whole text.
//
// What it adds: the caret and a selection stand only between whole characters (grapheme
// clusters), also for Backspace and programmatic selections; text XML cannot carry never
// enters (typing, committing, pasting, dropping); the undo history is bounded in memory; and
// every edit is reported as the lines it replaced, so the box's document mirrors the text
// line for line.

#include <QMargins>
#include <QPlainTextEdit>

#include <vector>

namespace rv {

class TextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextEditor(QWidget *parent = nullptr);

    // Text from outside (a stored answer): replaces everything, with no step to undo.
    void load(const QString &text);
    // "\n" line ends.
    QString text() const;
    int caret() const;
    int anchor() const;
    // Positions are put on the nearest character boundary at or before them.
    void select(int anchor, int caret);
    void deleteSelection();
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

    // The undo history never holds more than this many characters of changes: older steps go.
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
};

} // namespace rv
