#pragma once

// The view (and simple editor) of a rich page: paints the items, keeps the control widgets
// as its viewport's children at their layout places, scrolls, and relayouts when the
// document changes (once an update ends) or the width changes. A nested editor (a written
// answer box, a result box) is simply a RichView inserted as a control item of another.
//
// The view owns a document unless setDocument gives it one the caller keeps alive.
// Layout is lazy: a document change marks it stale, and the next paint, query or format()
// rebuilds it. Queries (layout(), documentHeight() ...) always answer for the current items,
// also inside an update; painting waits until the update ends.
//
// Editing (when not read-only): typing goes into the document at the caret in the current
// text style, Backspace/Delete remove one character or item, Enter breaks the paragraph
// (refused in a paragraph style with noWrap or readOnly), arrows move the caret, a click
// places it. changed() is emitted after each such edit. Clicking a table cell whose table
// has onCellEditing armed opens a one-line cell editor even on a read-only view.
//
// Text editing (setTextEditing, the written-answer boxes) makes the view a desktop text box
// instead: a TextEditor covers the page and does all editing (keys, mouse, clipboard, undo,
// the standard context menu, the input method), and the document mirrors its text as one
// text item per line in text style 0 and paragraph style 0, so what reads the document (the
// collected answer, printing, copies) reads what is shown. A document changed from outside
// (a stored answer loaded) is taken into the editor with no step to undo. The editor takes
// its font and colour from text style 0 and the view's margins. Read-only still selects and
// copies.

#include "platform/richview/Document.h"
#include "platform/richview/Layout.h"

#include <QAbstractScrollArea>
#include <QMargins>
#include <QPixmap>
#include <QPointer>

#include <memory>
#include <vector>

class QLineEdit;
class QMenu;

namespace rv {

class TextEditor;

class RichView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit RichView(QWidget *parent = nullptr);
    ~RichView() override;

    Document &document() { return *m_doc; }
    const Document &document() const { return *m_doc; }
    // Shows `doc` (not owned; must outlive the view or be replaced first). nullptr returns
    // to the view's own document.
    void setDocument(Document *doc);

    const StyleSheetPtr &styles() const { return m_doc->styles(); }
    void setStyles(StyleSheetPtr styles) { m_doc->setStyles(std::move(styles)); }

    // Page margins inside the viewport (pixels).
    void setMargins(int left, int top, int right, int bottom);
    QMargins margins() const { return m_margins; }
    int leftMargin() const { return m_margins.left(); }
    int rightMargin() const { return m_margins.right(); }
    int topMargin() const { return m_margins.top(); }
    int bottomMargin() const { return m_margins.bottom(); }

    // A picture tiled under the page; none by default.
    void setBackgroundPicture(const QPixmap &picture);
    const QPixmap &backgroundPicture() const { return m_background; }

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    bool textEditing() const { return m_textEditing; }
    void setTextEditing(bool on);

    // Text editing: the text with "\n" line ends, and positions in it.
    QString editText() const;
    int editCaret() const;
    int editAnchor() const; // the caret's own position when nothing is selected
    QString selectedText() const;
    void setEditSelection(int anchor, int caret);
    bool canUndo() const;
    bool canRedo() const;
    // What the menu and the keys do; a read-only view only copies and selects.
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    void deleteSelection();
    void selectAll();
    // The context menu of a text-editing view (Qt's standard one, as every editable text of
    // the program shows), owned by the caller.
    QMenu *createEditMenu();
    // The editor of a text-editing view, else nullptr.
    TextEditor *textEditor() const;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Item hints: an item's hint text pops up while the mouse rests on it.
    bool itemHintsShown() const { return m_itemHints; }
    void setItemHintsShown(bool on) { m_itemHints = on; }

    // Lays out the whole document now, placing the controls; also after appending (there
    // is no layout of the appended tail alone).
    void format();
    // The current layout (rebuilt first when stale). Width: the viewport's width, or the
    // widget's own width while it has no viewport size yet.
    const Layout &layout() const;
    int layoutWidth() const;
    int documentHeight() const; // layout().height()
    // The document height the view would have at `width` (for sizing nested boxes).
    int documentHeightFor(int width) const;

    // Vertical scroll position in pixels.
    int scrollPosition() const;
    void setScrollPosition(int y);
    void scrollToTop() { setScrollPosition(0); }
    void scrollToItem(int i); // makes item i's rectangle visible
    void ensureCaretVisible();

    // Selects the line holding the caret (items of that line).
    void selectCurrentLine();

    // Ends an open cell edit as leaving the cell does: what was typed goes into the cell.
    void endCellEdit() { closeCellEditor(true); }

    // Where the caret is drawn, in viewport coordinates (scroll applied).
    QRect caretViewportRect() const;

    // Item rectangle in viewport coordinates (scroll applied).
    QRect itemViewportRect(int i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed(); // the user edited the document
    void itemClicked(int item); // a click on item (or -1 on empty space)
    void caretMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void documentChanged();
    void ensureLayout() const;
    void placeControls();
    void updateScrollBars();
    void openCellEditor(int item, int row, int col);
    void closeCellEditor(bool commit);
    void userEdited();

    // Text editing.
    void syncEditor() const;
    void placeEditor();
    void mirrorLines(int first, int count, const QStringList &lines);
    QRect shownCaretRect() const; // the caret as painted, in document coordinates
    RichView *enclosingView() const;

    std::unique_ptr<Document> m_ownDoc;
    Document *m_doc = nullptr;
    QMargins m_margins;
    QPixmap m_background;
    bool m_readOnly = false;
    bool m_itemHints = false;
    mutable std::unique_ptr<Layout> m_layout;
    mutable bool m_stale = true;
    bool m_placing = false;
    bool m_formatPosted = false;
    mutable quint64 m_layoutRevision = 0;
    QPointer<QLineEdit> m_cellEditor;
    int m_cellItem = -1, m_cellRow = -1, m_cellCol = -1;
    QMetaObject::Connection m_docConnection;
    bool m_textEditing = false;
    QPointer<TextEditor> m_editor;
    QPointer<QWidget> m_watched; // the page's viewport the editor's part is cut to
    mutable quint64 m_mirrored = 0; // the document's revision the editor shows
    mutable bool m_mirroring = false;
    bool m_mirrorChanged = false; // an edit reached the document: changed() is due
};

} // namespace rv
