/*
 * Implements the item kinds of a rich page. Each constructor sets its kind's style number, and
 * each clone() makes a deep copy: copyBaseTo copies the shared fields, then the kind's own fields
 * follow. Pictures can decode lazily through a loader whose result is cached. Controls own their
 * widget and measure it from its size or its size hint; when a control cannot be recreated, its
 * copy becomes a same-sized picture snapshot, so a copied document keeps one item per original
 * item. Tables hold rows x cols cells in a row-major vector, each cell a Document of its own.
 */
#include "platform/richview/Item.h"

#include "platform/richview/Document.h"

namespace rv {

Item::Item(ItemKind kind, int styleNo_) : styleNo(styleNo_), m_kind(kind) { }
Item::~Item() = default;

// Copies the fields all item kinds share except styleNo and the kind, which each clone sets
// through its constructor.
void Item::copyBaseTo(Item &other) const
{
    other.paraStart = paraStart;
    other.paraNo = paraNo;
    other.tag = tag;
    other.name = name;
    other.text = text;
    other.hint = hint;
    other.vAlign = vAlign;
}

TextItem::TextItem(const QString &text_, int textStyle) : Item(ItemKind::Text, textStyle)
{
    text = text_;
}

std::unique_ptr<Item> TextItem::clone(const ControlFactory &) const
{
    auto c = std::make_unique<TextItem>(text, styleNo);
    copyBaseTo(*c);
    return c;
}

TabItem::TabItem(int textStyle) : Item(ItemKind::Tab, StyleTab), textStyleNo(textStyle) { }

std::unique_ptr<Item> TabItem::clone(const ControlFactory &) const
{
    auto c = std::make_unique<TabItem>(textStyleNo);
    copyBaseTo(*c);
    return c;
}

PictureItem::PictureItem(const QImage &image_) : Item(ItemKind::Picture, StylePicture), image(image_) { }

const QImage &PictureItem::pixels() const
{
    // A directly set image wins; with no loader there is nothing to decode, so the image is
    // returned even when null.
    if (!image.isNull() || !loader)
        return image;
    // The loader runs at most once, even when it returns a null image; later calls return the
    // cached result.
    if (!m_loadAsked) {
        m_loadAsked = true;
        m_loaded = loader();
    }
    return m_loaded;
}

QSize PictureItem::displaySize() const
{
    // With no image yet but a loader, sourceSize gives the own size; width and height above 0
    // override each axis separately, e.g. width 100 and height 0 on a 200x50 image gives 100x50.
    const QSize own = image.isNull() && loader ? sourceSize : image.size();
    return QSize(width > 0 ? width : own.width(), height > 0 ? height : own.height());
}

std::unique_ptr<Item> PictureItem::clone(const ControlFactory &) const
{
    auto c = std::make_unique<PictureItem>(image);
    copyBaseTo(*c);
    // The copy gets the same loader, but its own cache starts empty, so it asks the loader again
    // when it is first painted.
    c->loader = loader;
    c->sourceSize = sourceSize;
    c->width = width;
    c->height = height;
    c->transparent = transparent;
    c->floatSide = floatSide;
    return c;
}

ControlItem::ControlItem(QWidget *widget) : Item(ItemKind::Control, StyleControl), m_widget(widget) { }

ControlItem::~ControlItem()
{
    // QPointer gives nullptr once the widget was destroyed elsewhere or released, so only a live,
    // still-owned widget is deleted here.
    delete m_widget.data();
}

QWidget *ControlItem::releaseWidget()
{
    QWidget *w = m_widget.data();
    // Clearing the pointer keeps the destructor from deleting a widget the caller now owns.
    m_widget = nullptr;
    return w;
}

QSize ControlItem::displaySize() const
{
    QWidget *w = m_widget.data();
    if (!w)
        return {0, 0};
    // An explicitly resized widget, or one whose minimum and maximum sizes are equal, is shown at
    // its current size.
    if (w->testAttribute(Qt::WA_Resized) || w->minimumSize() == w->maximumSize())
        return w->size();
    // Otherwise the size hint is used (or the current size when the hint is invalid), clamped into
    // the minimum..maximum range; e.g. a hint of 80x20 with a minimum of 100x0 gives 100x20.
    QSize s = w->sizeHint();
    if (!s.isValid())
        s = w->size();
    return s.expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
}

std::unique_ptr<Item> ControlItem::clone(const ControlFactory &factory) const
{
    QWidget *original = m_widget.data();
    // The factory is asked only when it is set and the widget still exists; a null result takes
    // the picture path below.
    QWidget *made = (factory && original) ? factory(original) : nullptr;
    if (made) {
        auto c = std::make_unique<ControlItem>(made);
        copyBaseTo(*c);
        c->resizable = resizable;
        return c;
    }
    // No new widget: keep the place, size and look as a picture so numbering holds.
    QImage snapshot;
    const QSize size = displaySize();
    // A released or vanished widget, or an empty size, leaves the snapshot null; the picture still
    // takes the control's width and height.
    if (original && !size.isEmpty()) {
        snapshot = QImage(size, QImage::Format_ARGB32_Premultiplied);
        snapshot.fill(Qt::transparent);
        // DrawWindowBackground is not passed, so whatever the widget does not paint stays
        // transparent in the snapshot.
        original->render(&snapshot, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    auto c = std::make_unique<PictureItem>(snapshot);
    copyBaseTo(*c);
    c->width = size.width();
    c->height = size.height();
    return c;
}

BreakItem::BreakItem(int width_, const QColor &color_, LineStyle style)
    : Item(ItemKind::Break, StyleBreak), width(width_), color(color_), lineStyle(style)
{
}

std::unique_ptr<Item> BreakItem::clone(const ControlFactory &) const
{
    auto c = std::make_unique<BreakItem>(width, color, lineStyle);
    copyBaseTo(*c);
    return c;
}

TableCell::TableCell(const StyleSheetPtr &styles) : m_doc(std::make_unique<Document>(styles)) { }
TableCell::~TableCell() = default;

// Negative counts become 0, so a table may have no cells at all.
TableItem::TableItem(int rows, int cols, const StyleSheetPtr &styles)
    : Item(ItemKind::Table, StyleTable), m_rows(std::max(0, rows)), m_cols(std::max(0, cols))
{
    m_cells.reserve(size_t(m_rows * m_cols));
    for (int i = 0; i < m_rows * m_cols; ++i)
        m_cells.push_back(std::make_unique<TableCell>(styles));
}

TableItem::~TableItem() = default;

bool TableItem::validCell(int row, int col) const
{
    return row >= 0 && row < m_rows && col >= 0 && col < m_cols;
}

TableCell &TableItem::cell(int row, int col)
{
    // Row-major index; at() throws std::out_of_range past the end of the vector, but a column out
    // of range inside a row maps to another cell, so callers check validCell first.
    return *m_cells.at(size_t(row * m_cols + col));
}

const TableCell &TableItem::cell(int row, int col) const
{
    return *m_cells.at(size_t(row * m_cols + col));
}

void TableItem::setCellText(int row, int col, const QString &text, int textStyle, int paraStyle)
{
    if (!validCell(row, col))
        return;
    Document &d = cell(row, col).doc();
    UpdateGuard guard(d);
    d.clear();
    d.setCurrentTextStyle(textStyle);
    d.applyParaStyle(paraStyle);
    auto item = std::make_unique<TextItem>(text, textStyle);
    // The item's paragraph style is set to the same number passed to applyParaStyle.
    item->paraNo = paraStyle;
    d.insertItem(std::move(item));
}

QString TableItem::cellText(int row, int col) const
{
    // An invalid position gives an empty string.
    return validCell(row, col) ? cell(row, col).doc().plainText() : QString();
}

std::unique_ptr<Item> TableItem::clone(const ControlFactory &factory) const
{
    // The style sheet comes from the first cell; a table with no cells gets a null sheet, and its
    // copy creates no cells, since rows * cols is 0.
    const StyleSheetPtr styles = m_cells.empty() ? nullptr : m_cells.front()->doc().styles();
    auto c = std::make_unique<TableItem>(m_rows, m_cols, styles);
    copyBaseTo(*c);
    c->bestWidth = bestWidth;
    c->borderWidth = borderWidth;
    c->borderColor = borderColor;
    c->cellBorderWidth = cellBorderWidth;
    c->cellBorderColor = cellBorderColor;
    c->cellPadding = cellPadding;
    c->color = color;
    c->rowSelection = rowSelection;
    for (int r = 0; r < m_rows; ++r)
        for (int k = 0; k < m_cols; ++k) {
            const TableCell &from = cell(r, k);
            TableCell &to = c->cell(r, k);
            to.bestWidth = from.bestWidth;
            to.bestHeight = from.bestHeight;
            to.color = from.color;
            to.visibleBorders = from.visibleBorders;
            to.vAlign = from.vAlign;
            // Cell contents are copied with the same factory, so controls inside cells follow the
            // same rule as top-level controls.
            to.doc().copyFrom(from.doc(), factory);
        }
    // Cell events belong to the page code of the original table; a copy starts disarmed.
    return c;
}

} // namespace rv
