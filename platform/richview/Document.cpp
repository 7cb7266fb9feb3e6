/*
 * Holds a rich-text page as a flat list of owned items (text runs, tabs, pictures, controls,
 * breaks and tables), each carrying a paragraph start of Paragraph, Line or Continue plus a
 * paragraph style and a text style number. A caret (item, offset) and an optional anchor mark the
 * insertion point and the selection; every insert passes through insertAt, which splits a text
 * item at the caret and derives the new item's paragraph start from its neighbours. A break typed
 * where nothing follows is kept pending in m_pendingAt, m_pendingKind and m_pendingPara until the
 * next item arrives. Each mutation calls markChanged, which raises the revision and emits changed
 * at once or, inside a beginUpdate/endUpdate pair, once at the end.
 */
#include "platform/richview/Document.h"

#include "platform/richview/RichView.h"
#include "platform/richview/TextBox.h"

#include <QRegularExpression>

#include <algorithm>

namespace rv {

namespace {

bool standsAlone(const Item &item)
{
    // Breaks and tables never share a line with other items: insertAt and deleteItems give any
    // Continue item after one its own paragraph start.
    return item.kind() == ItemKind::Break || item.kind() == ItemKind::Table;
}

int endOffset(const Item &item)
{
    // A text item has caret offsets 0 to its length ("abc" has 0..3); every other item has just 0,
    // before it, and 1, after it.
    return item.kind() == ItemKind::Text ? int(item.text.size()) : 1;
}

QStringList splitLines(const QString &text)
{
    // CRLF is listed first so it counts as one line end rather than two; the expression is built
    // once and reused.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    return text.split(lineEnd);
}

} // namespace

Document::Document(StyleSheetPtr styles, QObject *parent)
    : QObject(parent), m_styles(styles ? std::move(styles) : std::make_shared<StyleSheet>())
{
}

Document::~Document()
{
    // Items own their widgets; delete them before QObject children go.
    m_items.clear();
}

void Document::setStyles(StyleSheetPtr styles)
{
    m_styles = styles ? std::move(styles) : std::make_shared<StyleSheet>();
    markChanged();
}

// --- items --------------------------------------------------------------------------------

const Item &Document::item(int i) const
{
    // Uses at(), so a bad index throws std::out_of_range; a negative index turned into size_t
    // becomes huge and throws as well.
    return *m_items.at(size_t(i));
}
Item &Document::itemRef(int i)
{
    return *m_items.at(size_t(i));
}

ItemKind Document::itemKind(int i) const
{
    // The itemX getters answer out-of-range indices with neutral values: Text kind, style 0 and
    // empty strings.
    return validItem(i) ? item(i).kind() : ItemKind::Text;
}
int Document::itemStyle(int i) const
{
    return validItem(i) ? item(i).styleNo : 0;
}
int Document::itemParaStyle(int i) const
{
    return validItem(i) ? item(i).paraNo : 0;
}
bool Document::itemStartsParagraph(int i) const
{
    return validItem(i) && item(i).startsParagraph();
}
QString Document::itemTag(int i) const
{
    return validItem(i) ? item(i).tag : QString();
}
QString Document::itemName(int i) const
{
    return validItem(i) ? item(i).name : QString();
}
QString Document::itemText(int i) const
{
    return validItem(i) ? item(i).text : QString();
}

QWidget *Document::itemControl(int i) const
{
    const auto *c = itemAs<ControlItem>(i);
    return c ? c->widget() : nullptr;
}

PictureItem *Document::itemPicture(int i)
{
    return itemAs<PictureItem>(i);
}
TableItem *Document::itemTable(int i)
{
    return itemAs<TableItem>(i);
}
const TableItem *Document::itemTable(int i) const
{
    return itemAs<TableItem>(i);
}

bool Document::setItemTag(int i, const QString &tag)
{
    if (!validItem(i))
        return false;
    itemRef(i).tag = tag;
    markChanged();
    return true;
}

bool Document::setItemName(int i, const QString &name)
{
    if (!validItem(i))
        return false;
    itemRef(i).name = name;
    markChanged();
    return true;
}

bool Document::setItemText(int i, const QString &text)
{
    if (!validItem(i))
        return false;
    itemRef(i).text = text;
    // Keeps the caret inside the new text: a caret at offset 8 in a text shortened to 5 characters
    // moves to 5.
    if (m_caret.item == i && itemKind(i) == ItemKind::Text)
        m_caret.offset = std::min(m_caret.offset, int(text.size()));
    markChanged();
    return true;
}

bool Document::setItemStyle(int i, int textStyle)
{
    if (!validItem(i))
        return false;
    Item &it = itemRef(i);
    // Text items take the style directly and tab items keep it in textStyleNo; for any other kind
    // nothing changes and no change is reported.
    if (it.kind() == ItemKind::Text)
        it.styleNo = textStyle;
    else if (auto *tab = dynamic_cast<TabItem *>(&it))
        tab->textStyleNo = textStyle;
    else
        return false;
    markChanged();
    return true;
}

bool Document::setItemVAlign(int i, VAlign align)
{
    if (!validItem(i))
        return false;
    itemRef(i).vAlign = align;
    markChanged();
    return true;
}

bool Document::setPicture(int i, const QImage &image)
{
    auto *p = itemAs<PictureItem>(i);
    if (!p)
        return false;
    p->image = image;
    markChanged();
    return true;
}

bool Document::setPictureSize(int i, int width, int height)
{
    auto *p = itemAs<PictureItem>(i);
    if (!p)
        return false;
    // Negative sizes are stored as 0.
    p->width = std::max(0, width);
    p->height = std::max(0, height);
    markChanged();
    return true;
}

bool Document::setPictureTransparent(int i, bool transparent)
{
    auto *p = itemAs<PictureItem>(i);
    if (!p)
        return false;
    p->transparent = transparent;
    markChanged();
    return true;
}

bool Document::setPictureFloat(int i, FloatSide side)
{
    auto *p = itemAs<PictureItem>(i);
    if (!p)
        return false;
    p->floatSide = side;
    markChanged();
    return true;
}

int Document::paragraphStart(int i) const
{
    // Precondition: i must be valid. Item 0 counts as a paragraph start whatever its paraStart
    // says.
    while (i > 0 && !item(i).startsParagraph())
        --i;
    return i;
}

int Document::paragraphEnd(int i) const
{
    while (i + 1 < itemCount() && !item(i + 1).startsParagraph())
        ++i;
    return i;
}

bool Document::setParaStyleOfItem(int i, int paraStyle)
{
    if (!validItem(i))
        return false;
    // A paragraph style belongs to the whole paragraph, so every item from its start to its end is
    // restyled, not only item i.
    for (int k = paragraphStart(i), e = paragraphEnd(i); k <= e; ++k)
        itemRef(k).paraNo = paraStyle;
    markChanged();
    return true;
}

void Document::deleteItems(int first, int count)
{
    // first is clamped before last is computed, so first -2 with count 5 deletes items 0 to 4; a
    // count of zero or less deletes nothing.
    first = std::max(0, first);
    const int last = std::min(itemCount(), first + std::max(0, count));
    if (first >= last)
        return;
    // When the deleted range began a paragraph or line, the item now at first inherits that start
    // and the paragraph's style, so text after the deletion is not merged into the previous
    // paragraph.
    const ParaStart firstStart = item(first).paraStart;
    const int firstPara = item(first).paraNo;
    m_items.erase(m_items.begin() + first, m_items.begin() + last);
    if (first < itemCount()) {
        Item &next = itemRef(first);
        if (firstStart != ParaStart::Continue && next.paraStart == ParaStart::Continue) {
            next.paraStart = firstStart;
            for (int k = first; k <= paragraphEnd(first); ++k)
                itemRef(k).paraNo = firstPara;
        }
        // Deleting whatever sat after a break or table must not leave a Continue item glued to it.
        if (first > 0 && standsAlone(item(first - 1)) && next.paraStart == ParaStart::Continue)
            next.paraStart = ParaStart::Paragraph;
    }
    // Item indices have moved, so a pending break and the selection are discarded rather than left
    // pointing at the wrong items.
    m_pendingAt = -2;
    m_anchor = {-2, 0};
    normalizeFirst();
    // The caret goes to the end of the item just before the deleted range, or to the start, or to
    // -1 when nothing is left.
    if (first > 0)
        m_caret = {first - 1, endOffset(item(first - 1))};
    else
        m_caret = isEmpty() ? Caret {-1, 0} : Caret {0, 0};
    markChanged();
}

void Document::clear()
{
    m_items.clear();
    // Sentinels used throughout: caret item -1 means an empty document, anchor item -2 means no
    // selection, m_pendingAt -2 means no pending break.
    m_caret = {-1, 0};
    m_anchor = {-2, 0};
    m_pendingAt = -2;
    markChanged();
}

std::vector<QWidget *> Document::controlsBetween(int first, int last, bool nested) const
{
    std::vector<QWidget *> out;
    first = std::max(0, first);
    // The range is clamped to the list; with nested set, tables are searched cell by cell, row by
    // row, recursing into each cell's document.
    last = std::min(itemCount() - 1, last);
    for (int i = first; i <= last; ++i) {
        const Item &it = item(i);
        if (it.kind() == ItemKind::Control) {
            if (QWidget *w = static_cast<const ControlItem &>(it).widget())
                out.push_back(w);
        } else if (nested && it.kind() == ItemKind::Table) {
            const auto &t = static_cast<const TableItem &>(it);
            for (int r = 0; r < t.rowCount(); ++r)
                for (int c = 0; c < t.colCount(); ++c) {
                    const Document &d = t.cell(r, c).doc();
                    auto inner = d.controlsBetween(0, d.itemCount() - 1, true);
                    out.insert(out.end(), inner.begin(), inner.end());
                }
        }
    }
    return out;
}

int Document::findControl(const QWidget *widget) const
{
    if (!widget)
        return -1;
    // Only top-level items are searched; controls inside table cells are not found here.
    for (int i = 0; i < itemCount(); ++i)
        if (itemControl(i) == widget)
            return i;
    return -1;
}

int Document::findTag(const QString &tag, int from) const
{
    // Exact tag match from index from onwards (negative from counts as 0); -1 when there is none.
    for (int i = std::max(0, from); i < itemCount(); ++i)
        if (item(i).tag == tag)
            return i;
    return -1;
}

// --- caret --------------------------------------------------------------------------------

void Document::setCaret(int itemNo, int offset)
{
    // Moving the caret always ends the selection; selectItem and setSelection set the anchor again
    // afterwards.
    m_anchor = {-2, 0};
    if (isEmpty()) {
        m_caret = {-1, 0};
        return;
    }
    // Both values are clamped: item 10 in a four-item document becomes item 3, and the offset is
    // held within that item's end offset.
    itemNo = std::clamp(itemNo, 0, itemCount() - 1);
    m_caret = {itemNo, std::clamp(offset, 0, endOffset(item(itemNo)))};
    syncCurrentStyles();
}

void Document::setCaretBefore(int itemNo)
{
    setCaret(itemNo, 0);
}

void Document::setCaretAfter(int itemNo)
{
    // An invalid index is still passed to setCaret, which clamps it to the nearest item.
    if (!validItem(itemNo))
        return setCaret(itemNo, 0);
    setCaret(itemNo, endOffset(item(itemNo)));
}

void Document::caretToStart()
{
    setCaret(0, 0);
}

void Document::caretToEnd()
{
    if (isEmpty())
        return setCaret(-1, 0);
    setCaretAfter(itemCount() - 1);
}

bool Document::caretAtEnd() const
{
    // True when the next insert would append after the last item.
    return insertPosition() == itemCount();
}

bool Document::paragraphPending() const
{
    if (m_pendingAt < -1)
        return false;
    // A caret strictly inside a text item would split it on insert, so it never sits at a pending
    // break.
    if (validItem(m_caret.item) && item(m_caret.item).kind() == ItemKind::Text) {
        const int len = int(item(m_caret.item).text.size());
        if (m_caret.offset > 0 && m_caret.offset < len)
            return false;
    }
    // Example: a break pending after item 4 applies when the caret is after item 4, because
    // insertPosition is then 5.
    return m_pendingAt == insertPosition() - 1;
}

void Document::syncCurrentStyles()
{
    if (!validItem(m_caret.item))
        return;
    const Item &it = item(m_caret.item);
    m_curPara = it.paraNo;
    // Only text items supply a text style; with the caret on a picture or control the previous
    // text style stays current.
    if (it.kind() == ItemKind::Text)
        m_curText = it.styleNo;
}

void Document::setCurrentTextStyle(int textStyle)
{
    m_curText = std::max(0, textStyle);
}

void Document::applyParaStyle(int paraStyle)
{
    paraStyle = std::max(0, paraStyle);
    m_curPara = paraStyle;
    // A pending break's paragraph has no items yet, so its style is stored and given to the item
    // that starts it.
    if (paragraphPending()) {
        m_pendingPara = paraStyle;
        return;
    }
    if (validItem(m_caret.item))
        setParaStyleOfItem(m_caret.item, paraStyle);
}

// --- selection ------------------------------------------------------------------------------

void Document::selectItem(int i)
{
    if (!validItem(i))
        return;
    setCaretAfter(i);
    // Anchor at offset 0 and caret at the item's end select the item whole.
    m_anchor = {i, 0};
    markSelectionChanged();
}

void Document::setSelection(const Caret &anchor, const Caret &caret)
{
    setCaret(caret.item, caret.offset);
    // An invalid anchor is ignored; since setCaret has just cleared the anchor, no selection
    // remains.
    if (validItem(anchor.item))
        m_anchor = {anchor.item, std::clamp(anchor.offset, 0, endOffset(item(anchor.item)))};
    markSelectionChanged();
}

void Document::clearSelection()
{
    if (m_anchor.item == -2)
        return;
    m_anchor = {-2, 0};
    markSelectionChanged();
}

bool Document::hasSelection() const
{
    // An anchor equal to the caret is an empty selection and counts as none.
    return m_anchor.item != -2 && !(m_anchor == m_caret);
}

static bool caretLess(const Caret &a, const Caret &b)
{
    return a.item < b.item || (a.item == b.item && a.offset < b.offset);
}

Caret Document::selectionStart() const
{
    if (!hasSelection())
        return m_caret;
    // Carets compare by item first, then by offset.
    return caretLess(m_anchor, m_caret) ? m_anchor : m_caret;
}

Caret Document::selectionEnd() const
{
    if (!hasSelection())
        return m_caret;
    return caretLess(m_anchor, m_caret) ? m_caret : m_anchor;
}

// --- inserting ------------------------------------------------------------------------------

int Document::insertPosition() const
{
    if (!validItem(m_caret.item))
        return 0;
    const Item &it = item(m_caret.item);
    // Offset 0 inserts in front of the caret's item and any other offset after it: caret {2, 0}
    // gives 2 and caret {2, 1} on a picture gives 3. An empty text item has end offset 0, so text
    // goes after it.
    if (m_caret.offset == 0 && endOffset(it) > 0)
        return m_caret.item;
    return m_caret.item + 1;
}

void Document::splitAtCaret()
{
    if (!validItem(m_caret.item))
        return;
    Item &it = itemRef(m_caret.item);
    const int len = int(it.text.size());
    // Splits only strictly inside a text item: "hello" at offset 2 becomes "he" and a Continue
    // item "llo" right after it, with the caret left at the end of "he".
    if (it.kind() != ItemKind::Text || m_caret.offset <= 0 || m_caret.offset >= len)
        return;
    auto tail = it.clone({});
    tail->text = it.text.mid(m_caret.offset);
    tail->paraStart = ParaStart::Continue;
    it.text.truncate(m_caret.offset);
    // A break pending at or after the split item now belongs after the tail, one index further on.
    if (m_pendingAt >= m_caret.item)
        ++m_pendingAt;
    m_items.insert(m_items.begin() + m_caret.item + 1, std::move(tail));
}

void Document::normalizeFirst()
{
    // Keeps the invariant that the first item always starts a paragraph.
    if (!isEmpty())
        itemRef(0).paraStart = ParaStart::Paragraph;
}

void Document::adoptItem(Item &it)
{
    // Each table cell's document forwards its changed signal, so an edit inside a cell also marks
    // this document changed.
    if (auto *t = dynamic_cast<TableItem *>(&it)) {
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->colCount(); ++c)
                connect(&t->cell(r, c).doc(), &Document::changed, this, &Document::markChanged);
    }
}

int Document::insertAt(std::unique_ptr<Item> it)
{
    splitAtCaret();
    const int pos = insertPosition();
    // before means the new item goes in front of the caret's item; pending means a break waits
    // right where it goes.
    const bool before = validItem(m_caret.item) && pos == m_caret.item;
    const bool pending = m_pendingAt >= -1 && m_pendingAt == pos - 1;
    Item *next = pos < itemCount() ? &itemRef(pos) : nullptr;
    Item *prev = pos > 0 ? &itemRef(pos - 1) : nullptr;

    if (pending) {
        it->paraStart = m_pendingKind;
        // A pending line break keeps the previous item's paragraph style, while a pending
        // paragraph break uses the style stored for the new paragraph.
        it->paraNo = m_pendingKind == ParaStart::Line && prev ? prev->paraNo : m_pendingPara;
        m_pendingAt = -2;
    } else if (!prev) {
        it->paraStart = ParaStart::Paragraph;
        it->paraNo = next ? next->paraNo : m_curPara;
        if (next && !standsAlone(*next))
            next->paraStart = ParaStart::Continue;
    } else if (before && next && next->startsLine()) {
        it->paraStart = next->paraStart;
        it->paraNo = next->paraNo;
        if (!standsAlone(*next))
            next->paraStart = ParaStart::Continue;
    } else if (standsAlone(*prev)) {
        it->paraStart = ParaStart::Paragraph;
        it->paraNo = m_curPara;
    } else {
        it->paraStart = ParaStart::Continue;
        it->paraNo = prev->paraNo;
    }
    // A break or table never continues a line, and the item after it never continues it either.
    if (standsAlone(*it)) {
        if (it->paraStart == ParaStart::Continue) {
            it->paraStart = ParaStart::Paragraph;
            it->paraNo = m_curPara;
        }
        if (next && next->paraStart == ParaStart::Continue)
            next->paraStart = ParaStart::Paragraph;
    }
    // Inserting at or in front of the pending break's item moves that item one index further on.
    if (m_pendingAt >= pos)
        ++m_pendingAt;
    adoptItem(*it);
    const int len = endOffset(*it);
    m_items.insert(m_items.begin() + pos, std::move(it));
    normalizeFirst();
    // The caret ends after the new item: inserting "abc" at position 4 leaves it at {4, 3}.
    m_caret = {pos, len};
    m_anchor = {-2, 0};
    m_curPara = item(pos).paraNo;
    markChanged();
    return pos;
}

int Document::insertItem(std::unique_ptr<Item> it)
{
    if (!it)
        return -1;
    return insertAt(std::move(it));
}

int Document::insertText(const QString &text, int textStyle)
{
    // A negative textStyle means the document's current text style.
    const int style = textStyle < 0 ? m_curText : textStyle;
    const QStringList lines = splitLines(text);
    int last = -1;
    UpdateGuard guard(*this);
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            insertParagraphBreak();
        // Empty pieces are skipped at the ends but kept in the middle: "a\n" inserts "a" and
        // leaves the break pending, "\n\nx" inserts an empty line and then "x". Returns the last
        // index inserted, or -1 when nothing was.
        const bool middleOrOnly = lines.size() == 1 || (i > 0 && i < lines.size() - 1);
        if (!lines[i].isEmpty() || middleOrOnly)
            last = insertAt(std::make_unique<TextItem>(lines[i], style));
    }
    return last;
}

int Document::insertTab()
{
    return insertAt(std::make_unique<TabItem>(m_curText));
}

int Document::insertParagraphBreak()
{
    return breakAt(ParaStart::Paragraph);
}
int Document::insertLineBreak()
{
    return breakAt(ParaStart::Line);
}

int Document::insertPicture(const QString &name, const QImage &image, VAlign align, FloatSide side)
{
    auto p = std::make_unique<PictureItem>(image);
    p->name = name;
    p->text = name;
    p->vAlign = align;
    p->floatSide = side;
    return insertAt(std::move(p));
}

int Document::insertControl(const QString &name, QWidget *widget, VAlign align)
{
    auto c = std::make_unique<ControlItem>(widget);
    c->name = name;
    c->text = name;
    c->vAlign = align;
    return insertAt(std::move(c));
}

int Document::insertBreak(int width, const QColor &color, LineStyle style)
{
    return insertAt(std::make_unique<BreakItem>(width, color, style));
}

TableItem *Document::insertTable(int rows, int cols)
{
    auto t = std::make_unique<TableItem>(rows, cols, m_styles);
    TableItem *raw = t.get();
    insertAt(std::move(t));
    return raw;
}

int Document::breakAt(ParaStart kind)
{
    m_anchor = {-2, 0};
    // A break inside a text item splits it; the caret goes to the start of the second half.
    if (validItem(m_caret.item) && item(m_caret.item).kind() == ItemKind::Text) {
        const int len = int(item(m_caret.item).text.size());
        if (m_caret.offset > 0 && m_caret.offset < len) {
            // After the split the tail gets the break's kind and the caret moves to its start; no
            // item is added, so -1 is returned.
            splitAtCaret();
            Item &tail = itemRef(m_caret.item + 1);
            tail.paraStart = kind;
            m_caret = {m_caret.item + 1, 0};
            markChanged();
            return -1;
        }
    }
    const int pos = insertPosition();
    const bool before = validItem(m_caret.item) && pos == m_caret.item;
    const bool pending = m_pendingAt >= -1 && m_pendingAt == pos - 1;
    Item *next = pos < itemCount() ? &itemRef(pos) : nullptr;

    if (pending || isEmpty()) {
        // The current paragraph is empty: make it real, then the break is pending again.
        const int para = pending ? m_pendingPara : m_curPara;
        // Pressing Enter twice at the end thus turns the first, still empty paragraph into an
        // empty text item and returns its index.
        const int n = insertAt(std::make_unique<TextItem>(QString(), m_curText));
        m_pendingAt = n;
        m_pendingKind = kind;
        m_pendingPara = para;
        return n;
    }
    if (before && next && next->startsLine()) {
        // At the start of a line: an empty line goes in front of it.
        auto empty = std::make_unique<TextItem>(QString(), m_curText);
        empty->paraStart = next->paraStart;
        empty->paraNo = next->paraNo;
        next->paraStart = kind;
        if (m_pendingAt >= pos)
            ++m_pendingAt;
        m_items.insert(m_items.begin() + pos, std::move(empty));
        normalizeFirst();
        // The caret stays on the line it was on, which has moved down to pos + 1.
        m_caret = {pos + 1, 0};
        markChanged();
        return pos;
    }
    // The following item was continuing the caret's line, so it now starts the new line or
    // paragraph; nothing is inserted and -1 is returned.
    if (next && !next->startsLine()) {
        next->paraStart = kind;
        m_caret = {pos, 0};
        markChanged();
        return -1;
    }
    // With nothing after the caret to carry the break, it is only recorded as pending after item
    // pos - 1; changed is not emitted.
    m_pendingAt = pos - 1;
    m_pendingKind = kind;
    m_pendingPara = m_curPara;
    return -1;
}

// --- plain text -----------------------------------------------------------------------------

QString Document::plainText() const
{
    QString out;
    for (int i = 0; i < itemCount(); ++i) {
        const Item &it = item(i);
        // Line and paragraph starts both become CRLF, so a paragraph "a" followed by a line "b"
        // gives "a\r\nb"; pictures, controls, breaks and tables add no text.
        if (i > 0 && it.startsLine())
            out += QStringLiteral("\r\n");
        if (it.kind() == ItemKind::Text)
            out += it.text;
        else if (it.kind() == ItemKind::Tab)
            out += QLatin1Char('\t');
    }
    return out;
}

void Document::appendPlainText(const QString &text, int textStyle, int paraStyle, bool singleParagraph)
{
    const QStringList lines = splitLines(text);
    for (int i = 0; i < lines.size(); ++i) {
        auto t = std::make_unique<TextItem>(lines[i], textStyle);
        t->paraNo = paraStyle;
        // With singleParagraph the first line starts a paragraph and the rest start lines in it;
        // otherwise each line is its own paragraph. The items are appended directly, ignoring the
        // caret.
        t->paraStart = (i > 0 && singleParagraph) ? ParaStart::Line : ParaStart::Paragraph;
        m_items.push_back(std::move(t));
    }
    normalizeFirst();
    m_pendingAt = -2;
    caretToEnd();
    markChanged();
}

void Document::replaceLines(int first, int count, const QStringList &lines)
{
    // Each line becomes a style-0 text item starting its own paragraph; the range is clamped, so a
    // first past the end appends.
    first = std::clamp(first, 0, itemCount());
    const int last = std::min(itemCount(), first + std::max(0, count));
    std::vector<std::unique_ptr<Item>> made;
    made.reserve(size_t(lines.size()));
    for (const QString &line : lines) {
        auto t = std::make_unique<TextItem>(line, 0);
        t->paraStart = ParaStart::Paragraph;
        made.push_back(std::move(t));
    }
    m_items.erase(m_items.begin() + first, m_items.begin() + last);
    m_items.insert(m_items.begin() + first, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    m_pendingAt = -2;
    m_anchor = {-2, 0};
    caretToEnd();
    markChanged();
}

// --- copying --------------------------------------------------------------------------------

std::unique_ptr<Document> Document::copy(const ControlFactory &factory) const
{
    // The copy shares this document's style sheet object, since only the shared pointer is copied.
    auto d = std::make_unique<Document>(m_styles);
    d->copyFrom(*this, factory);
    return d;
}

void Document::copyFrom(const Document &other, const ControlFactory &factory)
{
    // Copying onto itself would clear the items before they were read, so it does nothing.
    if (&other == this)
        return;
    UpdateGuard guard(*this);
    m_items.clear();
    m_styles = other.m_styles;
    m_items.reserve(other.m_items.size());
    for (const auto &it : other.m_items) {
        auto c = it->clone(factory);
        // Cloned tables are adopted again so their cells report to this document, not to the
        // source.
        adoptItem(*c);
        m_items.push_back(std::move(c));
    }
    m_pendingAt = other.m_pendingAt;
    m_pendingKind = other.m_pendingKind;
    m_pendingPara = other.m_pendingPara;
    m_curText = other.m_curText;
    m_curPara = other.m_curPara;
    // The caret is copied as it stands; the selection is not copied.
    m_caret = other.m_caret;
    m_anchor = {-2, 0};
    markChanged();
}

ControlFactory Document::defaultControlFactory()
{
    return [](const QWidget *original) -> QWidget * {
        const auto *view = qobject_cast<const RichView *>(original);
        // Widgets that are not rich views give nullptr.
        if (!view)
            return nullptr;
        // A written-answer box stays one, its text given to its own editor.
        RichView *copy = qobject_cast<const TextBox *>(view) ? new TextBox : new RichView;
        copy->setObjectName(view->objectName());
        // The nested document is copied with the same factory, so views inside views are cloned as
        // well.
        copy->document().copyFrom(view->document(), defaultControlFactory());
        const QMargins m = view->margins();
        copy->setMargins(m.left(), m.top(), m.right(), m.bottom());
        copy->setReadOnly(view->isReadOnly());
        copy->setVerticalScrollBarPolicy(view->verticalScrollBarPolicy());
        copy->setHorizontalScrollBarPolicy(view->horizontalScrollBarPolicy());
        copy->setFrameShape(view->frameShape());
        copy->setMinimumSize(view->minimumSize());
        copy->setMaximumSize(view->maximumSize());
        // The size is copied only when the original was explicitly resized; otherwise the copy
        // keeps Qt's default size.
        if (view->testAttribute(Qt::WA_Resized))
            copy->resize(view->size());
        return copy;
    };
}

// --- update guard ---------------------------------------------------------------------------

void Document::beginUpdate()
{
    ++m_updateDepth;
}

void Document::endUpdate()
{
    // Extra endUpdate calls never drive the depth below zero; when the outermost call ends, one
    // changed signal covers everything marked in between.
    if (m_updateDepth > 0)
        --m_updateDepth;
    if (m_updateDepth == 0 && m_dirty) {
        m_dirty = false;
        emit changed();
    }
}

void Document::markChanged()
{
    // Only content changes raise the revision; a selection change alone reports changed without
    // raising it.
    ++m_revision;
    markSelectionChanged();
}

void Document::markSelectionChanged()
{
    m_dirty = true;
    if (m_updateDepth == 0) {
        m_dirty = false;
        emit changed();
    }
}

} // namespace rv
