#pragma once

// Line layout of a document at a given width: where every item stands, how tall the page is,
// which item is at a point, and where pages break for print.
//
// Units are layout pixels (96 per inch); y = 0 is the top of the page including its top
// margin. A Layout is a snapshot: it points into the document and must be rebuilt (or
// dropped) after the document changes.
//
// Line breaking: a line may break between any two CJK characters (except before closing
// and after opening punctuation), after the spaces that end a Latin word, and before and
// after pictures, controls and tabs; never inside a Latin word unless that word alone is
// wider than the line, which then breaks between characters. Breaks and tables stand alone
// on their lines.
//
// Floats: a floating picture is placed at the top of the line in which it appears, at the
// left or right edge (next to floats already there, or below them when it does not fit);
// lines beside it are shortened.
//
// Layouts are built on the GUI thread only (text widths are cached per font there).
//
// Pagination: pages break between lines and between table rows, never inside them. A line,
// table row or picture taller than a page starts a new page and is sliced across as many
// pages as it needs (nothing is dropped). Floats are not considered and may be cut.

#include "platform/richview/Document.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace rv {

// One piece of an item on one line (a text item wrapping over three lines has three).
struct Fragment {
    int item = -1;
    int from = 0; // text items: first character
    int length = 0; // text items: character count (others 0)
    QRectF rect; // in the layout's coordinates
    qreal baseline = 0; // text: y of the baseline
    int line = -1; // index into lines(); -1 for floats
};

struct Line {
    qreal top = 0;
    qreal height = 0;
    qreal baseline = 0;
    int firstFragment = 0;
    int fragmentCount = 0;
    int paragraph = 0; // index of the first item of its paragraph
};

// Where a control widget stands, nested tables included.
struct ControlPlacement {
    QWidget *widget = nullptr;
    QRect rect;
    int item = -1; // top-level item number holding it (the table for nested ones)
};

struct PaintOptions {
    bool paintControls = false; // print: draw widgets into the painter (QWidget::render)
    // Print: the image to draw for a widget instead of rendering it (drawn at the control's
    // place with the image's own size). Empty function or null image: render the widget.
    std::function<QImage(QWidget *)> controlImage;
    bool paintSelection = true;
    bool paintCaret = false;
};

class Layout {
public:
    // Lays out `doc` for a page `width` pixels wide (margins inside that width).
    Layout(const Document &doc, int width, const QMargins &margins = {});
    ~Layout();
    Layout(const Layout &) = delete;
    Layout &operator=(const Layout &) = delete;

    const Document &document() const { return m_doc; }
    int width() const { return m_width; }
    QMargins margins() const { return m_margins; }
    int height() const; // document height: content + floats + margins
    int contentWidth() const { return m_width - m_margins.left() - m_margins.right(); }

    const std::vector<Line> &lines() const { return m_lines; }
    const std::vector<Fragment> &fragments() const { return m_fragments; }

    // Rectangles of item i (one per fragment); empty for a bad number.
    std::vector<QRect> itemRects(int i) const;
    QRect itemRect(int i) const; // union of itemRects(i); null rect for a bad number
    int lineOfItem(int i) const; // first line holding item i, -1 if none

    int lineAtY(int y) const; // line whose band holds y (nearest line outside)
    int itemAtY(int y) const; // first item on lineAtY(y); -1 for an empty document
    int itemAt(const QPoint &p) const; // item whose rectangle holds p, else -1
    // The caret position nearest to p (for clicks).
    Caret caretAt(const QPoint &p) const;
    QRect caretRect(const Caret &c) const;
    // Table cell under p: item number of the table, row and column; false if none.
    bool cellAt(const QPoint &p, int *item, int *row, int *col) const;
    QRect cellRect(int item, int row, int col) const;
    const Layout *cellLayout(int item, int row, int col) const;

    std::vector<ControlPlacement> controls() const;

    // Page tops for a page of `pageHeight` pixels of content: page n shows
    // [tops[n], tops[n+1]) (the last one to height()). At least one page.
    std::vector<int> paginate(int pageHeight) const;

    // Paints the part of the layout inside `clip` (layout coordinates) at the painter's
    // current transform.
    void paint(QPainter &painter, const QRect &clip, const PaintOptions &options = {}) const;

private:
    struct Impl;
    friend struct Impl;
    const Document &m_doc;
    int m_width;
    QMargins m_margins;
    std::vector<Line> m_lines;
    std::vector<Fragment> m_fragments;
    std::unique_ptr<Impl> m_impl;
};

} // namespace rv
