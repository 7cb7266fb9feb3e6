#pragma once

// A written-answer box: a desktop text box standing in a page. A TextEditor covers the box and
// does all editing (keys, mouse, clipboard, undo, the standard context menu, the input
// method); the box's document mirrors the editor's plain text as one text item per line in
// text style 0 and paragraph style 0, so what reads the document (the collected answer,
// printing, copies) reads what is shown. A document changed from outside (a stored answer
// loaded) is taken into the editor with no step to undo. The editor takes its font and colour
// from text style 0 and the box's margins. Read-only still selects and copies.
//
// A box that grows with its text (its height set to documentHeight()) has the page it stands
// in scroll to the caret; the editor then covers only the part of the box the page shows.

#include "platform/richview/RichView.h"

#include <QPointer>

namespace rv {

class TextEditor;

class TextBox : public RichView {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);
    ~TextBox() override;

    // The editor, showing the document's text.
    TextEditor *editor() const;

    void setReadOnly(bool readOnly) override;
    void format() override;
    // The whole box, frame included, so its editor never needs to scroll.
    int documentHeight() const override;
    int documentHeightFor(int width) const override;
    void ensureCaretVisible() override;
    QRect caretViewportRect() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void documentChanged() override;
    bool showsLayout() const override { return false; }

private:
    void syncEditor() const;
    void placeEditor();
    void mirrorLines(int first, int count, const QStringList &lines);
    QRect shownCaretRect() const; // the caret as painted, in the box's viewport
    RichView *enclosingView() const;

    QPointer<TextEditor> m_editor;
    QPointer<QWidget> m_watched; // the page's viewport the editor's part is cut to
    mutable quint64 m_mirrored = 0; // the document's revision the editor shows
    mutable bool m_mirroring = false;
    bool m_mirrorChanged = false; // an edit reached the document: changed() is due
};

} // namespace rv
