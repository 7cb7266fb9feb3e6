#pragma once

// The items of a rich page. A document is a flat list of items; paragraphs are not items but
// a flag on the item that starts them (`paraStart`), as in the component the pages were
// first written for. Every item carries a paragraph style number, a style number, a tag, a
// name and a text.
//
// Style numbers: a text item's style number is its text style. Other kinds carry a fixed
// negative number: break -1, picture -3, control -5, tab -12, table -60 (constants below).

#include "platform/richview/StyleSheet.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace rv {

class Document;

enum class ItemKind { Text, Tab, Picture, Control, Break, Table };

constexpr int StyleBreak = -1;
constexpr int StylePicture = -3;
constexpr int StyleControl = -5;
constexpr int StyleTab = -12;
constexpr int StyleTable = -60;

// How an item stands to the one before it.
enum class ParaStart {
    Continue, // on the same line as the previous item (wrapping as needed)
    Paragraph, // starts a new paragraph (item 0 always does)
    Line, // starts a new line inside the same paragraph (a soft line break)
};

// Vertical placement of a picture or control on its line.
enum class VAlign {
    Baseline, // bottom on the text baseline
    AbsMiddle, // centre on the centre of the line (the pages insert everything this way)
    AbsTop, // top on the top of the line
    AbsBottom, // bottom on the bottom of the line
};

enum class FloatSide { None, Left, Right };
enum class LineStyle { Solid, Dotted, Dashed };

// Makes a new widget for a control item being copied into another document. Returning
// nullptr keeps the copy as a picture of the original (see Document::copy).
using ControlFactory = std::function<QWidget *(const QWidget *original)>;

class Item {
public:
    explicit Item(ItemKind kind, int styleNo);
    virtual ~Item();
    Item(const Item &) = delete;
    Item &operator=(const Item &) = delete;

    ItemKind kind() const { return m_kind; }
    bool startsParagraph() const { return paraStart == ParaStart::Paragraph; }
    bool startsLine() const { return paraStart != ParaStart::Continue; }

    int styleNo; // see the style-number table above
    ParaStart paraStart = ParaStart::Continue;
    int paraNo = 0; // paragraph style; the same for a whole paragraph
    QString tag;
    QString name;
    QString text; // text items: the text; pictures, controls: the name
    QString hint; // shown over the item while the view shows item hints
    VAlign vAlign = VAlign::Baseline;

    // Deep copy. Control items call `factory` (see ControlFactory); tables copy their cells.
    virtual std::unique_ptr<Item> clone(const ControlFactory &factory) const = 0;

protected:
    void copyBaseTo(Item &other) const;

private:
    ItemKind m_kind;
};

class TextItem final : public Item {
public:
    explicit TextItem(const QString &text = {}, int textStyle = 0);
    std::unique_ptr<Item> clone(const ControlFactory &factory) const override;
};

// A tab: advances to the next tab stop (every 48 pixels from the paragraph's left edge).
class TabItem final : public Item {
public:
    explicit TabItem(int textStyle = 0);
    int textStyleNo; // font of the tab (line height)
    std::unique_ptr<Item> clone(const ControlFactory &factory) const override;
};

class PictureItem final : public Item {
public:
    explicit PictureItem(const QImage &image = {});
    QImage image;
    // A picture may be decoded when it is first painted instead: `loader` gives the image and
    // `sourceSize` stands for its size until then, so a long page decodes only what is seen.
    std::function<QImage()> loader;
    QSize sourceSize;
    // The image to paint: `image`, or the loader's result (asked once, on first use).
    const QImage &pixels() const;
    int width = 0; // shown size; 0 = the image's own
    int height = 0;
    bool transparent = false; // kept for the pages; painting always honours alpha
    FloatSide floatSide = FloatSide::None;
    QSize displaySize() const;
    std::unique_ptr<Item> clone(const ControlFactory &factory) const override;

private:
    mutable QImage m_loaded;
    mutable bool m_loadAsked = false;
};

// A live widget between the items. The item owns the widget: deleting the item (or clearing
// the document) deletes it. A view shows the widget as its own child at the item's place.
class ControlItem final : public Item {
public:
    explicit ControlItem(QWidget *widget);
    ~ControlItem() override;
    QWidget *widget() const { return m_widget.data(); }
    // Takes the widget back; the item then shows nothing and is 0 x 0.
    QWidget *releaseWidget();
    bool resizable = false; // kept for the pages; layout uses the widget's size
    // Size on the page: the widget's size once it has been resized explicitly (a fixed size,
    // resize(), setFixedWidth ...), else its size hint.
    QSize displaySize() const;
    std::unique_ptr<Item> clone(const ControlFactory &factory) const override;

private:
    QPointer<QWidget> m_widget;
};

// A horizontal line across the paragraph ("break"). Always alone on its line.
class BreakItem final : public Item {
public:
    BreakItem(int width = 1, const QColor &color = Qt::black, LineStyle style = LineStyle::Solid);
    int width; // thickness in pixels
    QColor color;
    LineStyle lineStyle;
    std::unique_ptr<Item> clone(const ControlFactory &factory) const override;
};

struct CellBorders {
    bool left = true, top = true, right = true, bottom = true;
};

class TableItem;

// One table cell: a small document of its own (sharing the table's style sheet).
class TableCell {
public:
    explicit TableCell(const StyleSheetPtr &styles);
    ~TableCell();
    Document &doc() { return *m_doc; }
    const Document &doc() const { return *m_doc; }
    int bestWidth = 0; // 0: share the free width
    int bestHeight = 0; // minimum height
    QColor color; // background; invalid: the table's
    CellBorders visibleBorders;
    Qt::Alignment vAlign = Qt::AlignTop; // AlignTop, AlignVCenter, AlignBottom

private:
    std::unique_ptr<Document> m_doc;
};

// A table of rows x cols cells without spans (the pages use none). Always alone on its line
// (aligned by its paragraph's alignment).
class TableItem final : public Item {
public:
    TableItem(int rows, int cols, const StyleSheetPtr &styles);
    ~TableItem() override;

    int rowCount() const { return m_rows; }
    int colCount() const { return m_cols; }
    TableCell &cell(int row, int col); // row, col must be valid
    const TableCell &cell(int row, int col) const;
    bool validCell(int row, int col) const;

    // Replaces the cell's content by one text item in the given styles (one paragraph).
    void setCellText(int row, int col, const QString &text, int textStyle, int paraStyle);
    // The cell's text: its text items' texts, paragraphs joined by "\r\n".
    QString cellText(int row, int col) const;

    int bestWidth = 0; // 0: the full width of the line
    int borderWidth = 1; // outer border
    QColor borderColor = Qt::black;
    int cellBorderWidth = 1;
    QColor cellBorderColor = Qt::black;
    int cellPadding = 2;
    QColor color; // background; invalid: none
    bool rowSelection = false; // kept for the pages

    // Cell events, armed and disarmed by the page code. A view calls onCellEditing when the
    // user clicks a cell; when `allow` comes back true it opens a one-line editor on the
    // cell's text, writes the typed text back into the cell (keeping the style of the cell's
    // first item) and calls onCellEndEdit.
    std::function<void(TableItem &table, int row, int col, bool &allow)> onCellEditing;
    std::function<void(TableItem &table, int row, int col)> onCellEndEdit;

    std::unique_ptr<Item> clone(const ControlFactory &factory) const override;

private:
    int m_rows;
    int m_cols;
    std::vector<std::unique_ptr<TableCell>> m_cells;
};

} // namespace rv
