#pragma once

// The view of a rich page: paints the items, keeps the control widgets as its viewport's
// children at their layout places, scrolls, and relayouts when the document changes (once an
// update ends) or the width changes. A nested page (a result box) is simply a RichView
// inserted as a control item of another; a written-answer box is a TextBox, a RichView whose
// page an editor shows.
//
// The view owns a document unless setDocument gives it one the caller keeps alive.
// Layout is lazy: a document change marks it stale, and the next paint, query or format()
// rebuilds it. Queries (layout(), documentHeight() ...) always answer for the current items,
// also inside an update; painting waits until the update ends.
//
// The user does not edit the page itself: a click places the document's caret (when not
// read-only) and reports the item, keys scroll. Clicking a table cell whose table has
// onCellEditing armed opens a one-line cell editor even on a read-only view; ending it
// emits changed().

#include "platform/richview/Document.h"
#include "platform/richview/Layout.h"

#include <QAbstractScrollArea>
#include <QMargins>
#include <QPixmap>
#include <QPointer>

#include <memory>
#include <vector>

class QLineEdit;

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
    virtual void setReadOnly(bool readOnly);

    // Item hints: an item's hint text pops up while the mouse rests on it.
    bool itemHintsShown() const { return m_itemHints; }
    void setItemHintsShown(bool on) { m_itemHints = on; }

    // Lays out the whole document now, placing the controls; also after appending (there
    // is no layout of the appended tail alone).
    virtual void format();
    // The current layout (rebuilt first when stale). Width: the viewport's width, or the
    // widget's own width while it has no viewport size yet.
    const Layout &layout() const;
    int layoutWidth() const;
    virtual int documentHeight() const; // layout().height()
    // The document height the view would have at `width` (for sizing nested boxes).
    virtual int documentHeightFor(int width) const;

    // Vertical scroll position in pixels.
    int scrollPosition() const;
    void setScrollPosition(int y);
    void scrollToTop() { setScrollPosition(0); }
    void scrollToItem(int i); // makes item i's rectangle visible
    virtual void ensureCaretVisible();

    // Selects the line holding the caret (items of that line).
    void selectCurrentLine();

    // Ends an open cell edit as leaving the cell does: what was typed goes into the cell.
    void endCellEdit() { closeCellEditor(true); }

    // Where the caret is drawn, in viewport coordinates (scroll applied).
    virtual QRect caretViewportRect() const;

    // Item rectangle in viewport coordinates (scroll applied).
    QRect itemViewportRect(int i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed(); // the user edited the document (a cell, a text box's text)
    void itemClicked(int item); // a click on item (or -1 on empty space)

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    virtual void documentChanged();
    // Whether the view shows its layout (painted, scrolled, controls placed); a view another
    // widget shows builds it only when asked (printing).
    virtual bool showsLayout() const { return true; }

private:
    void ensureLayout() const;
    void placeControls();
    void updateScrollBars();
    void openCellEditor(int item, int row, int col);
    void closeCellEditor(bool commit);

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
};

} // namespace rv
