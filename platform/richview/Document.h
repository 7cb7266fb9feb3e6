#pragma once

// A rich page: a flat list of items with a caret, as the paper pages were written against.
//
// Item numbering (the pages store item numbers, so these rules are a contract):
// - Every insert (text without line breaks, tab, picture, control, break, table) adds exactly
//   one item at the caret and leaves the caret after it; currentItemNo() is then the new
//   item's number. Text with line breaks adds one item per line (an empty line adds an empty
//   text item).
// - A caret inside a text item (0 < offset < length) splits that item when something is
//   inserted there (so the insert then adds two items: the second half and the new one).
// - A paragraph break is not an item. At the end of a paragraph (the end of the document,
//   or after an item whose successor already starts a paragraph) it is remembered as
//   "pending" at that place: the next item inserted there starts the new paragraph; moving
//   the caret away and back keeps it. Before an item that continues a paragraph it sets that
//   item's paragraph flag and the caret goes before that item. A second break while one is
//   pending, a break in an empty document and a break with the caret before an item that
//   starts a line make the empty paragraph real: one empty text item.
// - Breaks and tables always stand alone on their lines: an item inserted right after one
//   starts a new paragraph; one inserted right before one that starts a paragraph takes that
//   paragraph start and the break or table keeps its own.
// - Item 0 always starts a paragraph.
//
// Caret: (item, offset). Text items: offset 0 .. length (characters before the caret).
// Other items: 0 before, 1 after. An empty document has the caret (-1, 0) and
// currentItemNo() -1. Moving the caret makes the current text style the caret item's style
// (text items only) and the current paragraph style the caret item's paragraph style.
//
// Change notification: changed() is emitted after each change, or once when the outermost
// endUpdate() ends an update in which something changed. Views relayout on it.
//
// Controls: a document owns the widgets of its control items. A document is shown by one
// view at a time (a widget has one parent).

#include "platform/richview/Item.h"
#include "platform/richview/StyleSheet.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace rv {

struct Caret {
    int item = -1;
    int offset = 0;
    bool operator==(const Caret &) const = default;
};

class Document : public QObject {
    Q_OBJECT
public:
    explicit Document(StyleSheetPtr styles = nullptr, QObject *parent = nullptr);
    ~Document() override;

    const StyleSheetPtr &styles() const { return m_styles; }
    void setStyles(StyleSheetPtr styles); // nullptr: a new default sheet

    // --- items -------------------------------------------------------------------------
    int itemCount() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    bool validItem(int i) const { return i >= 0 && i < itemCount(); }
    const Item &item(int i) const; // i must be valid
    Item &itemRef(int i); // i must be valid; call markChanged() after edits
    template <class T> T *itemAs(int i) { return validItem(i) ? dynamic_cast<T *>(m_items[size_t(i)].get()) : nullptr; }
    template <class T> const T *itemAs(int i) const
    {
        return validItem(i) ? dynamic_cast<const T *>(m_items[size_t(i)].get()) : nullptr;
    }

    // Queries return an empty value (kind Text, style 0, empty strings) for a bad number.
    ItemKind itemKind(int i) const;
    int itemStyle(int i) const;
    int itemParaStyle(int i) const;
    bool itemStartsParagraph(int i) const;
    QString itemTag(int i) const;
    QString itemName(int i) const;
    QString itemText(int i) const;
    QWidget *itemControl(int i) const; // nullptr unless a control item
    PictureItem *itemPicture(int i);
    TableItem *itemTable(int i);
    const TableItem *itemTable(int i) const;

    // Setters ignore a bad number and return false for it.
    bool setItemTag(int i, const QString &tag);
    bool setItemName(int i, const QString &name);
    bool setItemText(int i, const QString &text); // text items: the text (pictures, controls: the stored name text)
    bool setItemStyle(int i, int textStyle); // text and tab items only
    bool setItemVAlign(int i, VAlign align);
    bool setPicture(int i, const QImage &image); // replaces a picture item's image, keeps its shown size unless 0
    bool setPictureSize(int i, int width, int height);
    bool setPictureTransparent(int i, bool transparent);
    bool setPictureFloat(int i, FloatSide side);
    bool setParaStyleOfItem(int i, int paraStyle); // the whole paragraph of item i

    // Deletes items first .. first+count-1 (clamped). A deleted paragraph start passes to
    // the next item left. The caret moves to the place of the deleted range.
    void deleteItems(int first, int count);
    void clear(); // no items; caret (-1,0); styles kept

    // Control widgets of the items first .. last inclusive (clamped), in item order; nested
    // tables included when `nested`.
    std::vector<QWidget *> controlsBetween(int first, int last, bool nested = false) const;
    // Item number of the control item showing `widget`, or -1 (top level only).
    int findControl(const QWidget *widget) const;
    // Number of the first item at or after `from` whose tag equals `tag`, or -1.
    int findTag(const QString &tag, int from = 0) const;

    // --- caret, current styles -------------------------------------------------------------
    Caret caret() const { return m_caret; }
    void setCaret(int item, int offset); // clamped to the document
    void setCaretBefore(int item); // offset 0
    void setCaretAfter(int item); // end of the item
    void caretToStart(); // before the first item
    void caretToEnd(); // after the last item
    int currentItemNo() const { return m_caret.item; }
    bool caretAtEnd() const;
    bool paragraphPending() const; // a paragraph break waits at the caret

    int currentTextStyle() const { return m_curText; }
    void setCurrentTextStyle(int textStyle);
    int currentParaStyle() const { return m_curPara; }
    // Applies the paragraph style to the caret's paragraph (or the pending one) and keeps it
    // for paragraphs started afterwards.
    void applyParaStyle(int paraStyle);

    // --- selection (item ranges for the pages' "select this item") ---------------------------
    void selectItem(int i); // selects the whole item; the caret goes after it
    void setSelection(const Caret &anchor, const Caret &caret);
    void clearSelection();
    bool hasSelection() const;
    Caret selectionAnchor() const { return hasSelection() ? m_anchor : m_caret; } // where it began
    Caret selectionStart() const; // ordered
    Caret selectionEnd() const;

    // --- inserting at the caret (see the numbering rules above) -----------------------------
    // Returns the new item's number (the last one for several), or -1 when nothing was added.
    int insertText(const QString &text, int textStyle = -1); // -1: the current text style
    int insertTab();
    int insertParagraphBreak(); // returns the empty item's number or -1
    int insertLineBreak(); // like a paragraph break, but ParaStart::Line
    int insertPicture(
        const QString &name, const QImage &image, VAlign align = VAlign::AbsMiddle, FloatSide side = FloatSide::None);
    int insertControl(const QString &name, QWidget *widget, VAlign align = VAlign::AbsMiddle);
    int insertBreak(int width = 1, const QColor &color = Qt::black, LineStyle style = LineStyle::Solid);
    // Creates an empty rows x cols table sharing this document's styles; returns it.
    TableItem *insertTable(int rows, int cols);
    int insertItem(std::unique_ptr<Item> item); // any prepared item

    // --- plain text ---------------------------------------------------------------------
    // Text items and tabs; paragraphs and lines joined by "\r\n"; other items skipped.
    QString plainText() const;
    // Appends text at the end: one item per line; with singleParagraph the lines after the
    // first start lines (ParaStart::Line) of one paragraph, else paragraphs.
    void appendPlainText(const QString &text, int textStyle, int paraStyle, bool singleParagraph);

    // A text box's document holds one text item per line (text style 0, paragraph style 0):
    // replaces items first .. first+count-1 (clamped) by one such item per line, each
    // starting a paragraph. The caret goes to the end.
    void replaceLines(int first, int count, const QStringList &lines);

    // --- copying -----------------------------------------------------------------------
    // A deep copy sharing the style sheet. Control items get a widget from `factory`; when it
    // returns nullptr (or there is none) the copy holds a picture item with a snapshot of the
    // original widget, keeping name, tag, text and size, so item numbers stay the same.
    // A nested view (RichView) is copied by defaultControlFactory with its document.
    std::unique_ptr<Document> copy(const ControlFactory &factory = defaultControlFactory()) const;
    // Replaces this document's items by copies of `other`'s (styles of `other` are shared).
    void copyFrom(const Document &other, const ControlFactory &factory = defaultControlFactory());
    static ControlFactory defaultControlFactory();

    // --- update guard -------------------------------------------------------------------
    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_updateDepth > 0; }
    void markChanged(); // after editing items through itemRef()
    // Counts changes of the items (also inside an update), so a view can tell a stale layout
    // even while an update holds the changed() signal back. A new caret or selection is not
    // counted: it moves nothing on the page.
    quint64 revision() const { return m_revision; }

signals:
    void changed();

private:
    int insertPosition() const; // index the next insert goes to
    int insertAt(std::unique_ptr<Item> item);
    void splitAtCaret();
    int breakAt(ParaStart kind);
    void normalizeFirst();
    int paragraphStart(int i) const;
    int paragraphEnd(int i) const;
    void adoptItem(Item &item);
    void syncCurrentStyles();
    void markSelectionChanged(); // changed() without a new revision

    StyleSheetPtr m_styles;
    std::vector<std::unique_ptr<Item>> m_items;
    Caret m_caret;
    Caret m_anchor {-2, 0}; // item -2: no selection
    int m_pendingAt = -2; // a paragraph is pending after this item (-1: at start); -2 none
    ParaStart m_pendingKind = ParaStart::Paragraph;
    int m_pendingPara = 0;
    int m_curText = 0;
    int m_curPara = 0;
    int m_updateDepth = 0;
    bool m_dirty = false;
    quint64 m_revision = 0;
};

// RAII form of beginUpdate/endUpdate.
class UpdateGuard {
public:
    explicit UpdateGuard(Document &doc) : m_doc(doc) { m_doc.beginUpdate(); }
    ~UpdateGuard() { m_doc.endUpdate(); }
    UpdateGuard(const UpdateGuard &) = delete;
    UpdateGuard &operator=(const UpdateGuard &) = delete;

private:
    Document &m_doc;
};

} // namespace rv
