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
// instead: the document is plain text, one text item per line in text style 0 and paragraph
// style 0; the mouse and the keys select, the clipboard takes and gives plain text, typing,
// deleting and pasting can be undone, Up and Down go by visual line, and a context menu offers
// these. Text XML cannot carry never enters. Read-only still selects and copies.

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
    bool canUndo() const { return !m_undo.empty() && m_doc->revision() == m_editRevision; }
    bool canRedo() const { return !m_redo.empty() && m_doc->revision() == m_editRevision; }
    // What the menu and the keys do; a read-only view only copies and selects.
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    void deleteSelection();
    void selectAll();
    // The context menu of a text-editing view, owned by the caller.
    QMenu *createEditMenu();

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
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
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
    struct EditState {
        QString text;
        int anchor = 0;
        int caret = 0;
    };
    enum class EditKind { Other, Typing, DeletingBack, DeletingForward };
    EditState editState() const;
    int positionOf(const Caret &c) const;
    Caret caretOf(int position) const;
    int positionAt(const QPoint &viewportPoint, int *line = nullptr) const;
    void replaceSelection(const QString &text, EditKind kind);
    void replaceRange(int start, int end, const QString &text, EditKind kind);
    void setEditText(const EditState &state);
    // line: the layout line the caret is meant to stand on, where a wrap makes the position
    // both the end of one line and the start of the next.
    void moveEditCaret(int position, bool keepAnchor, bool vertical = false, int line = -1);
    QRect editCaretRect() const;
    QRect shownCaretRect() const; // the caret as painted, in document coordinates
    int verticalTarget(int lines, int pixels, int *line);
    RichView *enclosingView() const;
    int lineEdge(bool end, int *line) const;
    bool editKey(QKeyEvent *event);
    static bool isEditShortcut(const QKeyEvent *event);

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
    std::vector<EditState> m_undo, m_redo;
    quint64 m_editRevision = 0; // the document's revision after the last edit here
    void forgetForeignHistory();
    EditKind m_lastEdit = EditKind::Other;
    int m_goalX = -1; // x kept over Up and Down
    bool m_dragging = false;
    bool m_caretAtLineEnd = false; // at a wrap: shown at the end of the upper line
};

} // namespace rv
