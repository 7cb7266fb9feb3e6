// Item numbering, paragraph flags, styles, tables, copies and the dump of rich documents.
#include "platform/richview/Document.h"
#include "platform/richview/Dump.h"
#include "platform/richview/RichView.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace rv;

namespace {

// Only the size of the picture matters; it shows up in the dump as 30x20.
QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::red);
    return img;
}

// A parentless button with a known size, shown as 22x22 in the dump; once inserted, the document
// deletes it with its item.
QWidget *button(int size = 22)
{
    auto *b = new QToolButton;
    b->resize(size, size);
    return b;
}

// "P", "-" or "L" per item: the paragraph flags at a glance.
std::string flags(const Document &doc)
{
    std::string s;
    for (int i = 0; i < doc.itemCount(); ++i) {
        const ParaStart p = doc.item(i).paraStart;
        // Any flag other than Paragraph or Line prints as '-'.
        s += p == ParaStart::Paragraph ? 'P' : p == ParaStart::Line ? 'L' : '-';
    }
    return s;
}

} // namespace

// Each insert must return the new item's number, which equals the old item count, and must leave
// the caret after that item.
TEST(RichDocument, EveryInsertAddsOneItemAndLeavesTheCaretAfterIt)
{
    Document doc;
    const std::vector<std::function<int()>> inserts = {
        [&] { return doc.insertText(QStringLiteral("题目")); },
        [&] { return doc.insertTab(); },
        [&] { return doc.insertPicture(QStringLiteral("bit1"), picture(10, 10)); },
        [&] { return doc.insertControl(QStringLiteral("Choise"), button()); },
        [&] { return doc.insertText(QStringLiteral("   ")); },
        [&] { return doc.insertBreak(1, QColor(8421504), LineStyle::Dotted); },
        [&] {
            // insertTable returns the table rather than a number, so the lambda reads the caret
            // item instead.
            doc.insertTable(2, 2);
            return doc.currentItemNo();
        },
        [&] { return doc.insertText(QString()); },
    };
    // The last expectation shows breaks and tables stand alone: items 5, 6 and 7 all start
    // paragraphs.
    for (size_t k = 0; k < inserts.size(); ++k) {
        const int before = doc.itemCount();
        const int n = inserts[k]();
        EXPECT_EQ(doc.itemCount(), before + 1) << "insert " << k;
        EXPECT_EQ(n, before) << "insert " << k;
        EXPECT_EQ(doc.currentItemNo(), before) << "insert " << k;
        EXPECT_TRUE(doc.caretAtEnd()) << "insert " << k;
    }
    // Breaks and tables stand alone: the item after each starts a paragraph.
    EXPECT_EQ(flags(doc), "P----PPP");
}

TEST(RichDocument, EmptyDocumentAnswersQueriesSafely)
{
    Document doc;
    // An empty document has no caret item, so -1 holds even after moving to start or end.
    EXPECT_EQ(doc.currentItemNo(), -1);
    doc.caretToStart();
    doc.caretToEnd();
    EXPECT_EQ(doc.currentItemNo(), -1);
    EXPECT_EQ(doc.itemTag(0), QString());
    EXPECT_EQ(doc.itemText(-1), QString());
    EXPECT_EQ(doc.itemControl(3), nullptr);
    EXPECT_FALSE(doc.setItemTag(0, QStringLiteral("x")));
    // A range past the end deletes nothing rather than failing.
    doc.deleteItems(0, 5);
    EXPECT_TRUE(doc.controlsBetween(0, 10).empty());
    EXPECT_EQ(doc.plainText(), QString());
    EXPECT_EQ(dumpItems(doc), QString());
}

TEST(RichDocument, InsertTextSplitsLinesIntoParagraphs)
{
    struct Case {
        const char *text;
        int items;
        std::string flags;
        bool pending;
    };
    const Case cases[] = {
        {"abc", 1, "P", false}, {"a\nb", 2, "PP", false}, {"a\r\nb\rc", 3, "PPP", false},
        {"a\n\nb", 3, "PPP", false}, // the empty line is an empty text item
        {"a\n", 1, "P", true}, // a trailing break waits for the next item
        {"", 1, "P", false}, // empty text: one empty item
    };
    // A fresh document per case, so no pending break carries over.
    for (const Case &c : cases) {
        Document doc;
        doc.insertText(QString::fromUtf8(c.text));
        EXPECT_EQ(doc.itemCount(), c.items) << c.text;
        EXPECT_EQ(flags(doc), c.flags) << c.text;
        EXPECT_EQ(doc.paragraphPending(), c.pending) << c.text;
    }
}

// A break at the end makes no item: it returns -1 and waits as a flag for the next one.
TEST(RichDocument, ParagraphBreakIsAFlagOnTheNextItem)
{
    Document doc;
    doc.insertText(QStringLiteral("本题得分  5  分"));
    EXPECT_EQ(doc.insertParagraphBreak(), -1);
    EXPECT_EQ(doc.itemCount(), 1);
    // Moving to the end keeps the pending break (the pages do "line break, caret to end").
    doc.caretToEnd();
    // With a break pending, the style goes to the paragraph about to start.
    doc.applyParaStyle(2);
    EXPECT_EQ(doc.itemParaStyle(0), 0) << "the finished paragraph keeps its style";
    doc.insertPicture(QStringLiteral("right"), picture(16, 16));
    EXPECT_EQ(flags(doc), "PP");
    EXPECT_EQ(doc.itemParaStyle(1), 2);

    // A second break while one waits makes an empty paragraph real.
    doc.insertParagraphBreak();
    // The first call leaves a break pending; the second makes the empty paragraph as item 2 and
    // returns its number.
    EXPECT_EQ(doc.insertParagraphBreak(), 2);
    EXPECT_EQ(doc.itemText(2), QString());
    doc.insertText(QStringLiteral("【参考答案】："));
    EXPECT_EQ(flags(doc), "PPPP");

    // A break in an empty document is an empty first paragraph.
    Document empty;
    // With nothing before it, the break makes an empty item 0 at once.
    EXPECT_EQ(empty.insertParagraphBreak(), 0);
    empty.insertText(QStringLiteral("x"));
    EXPECT_EQ(flags(empty), "PP");
}

TEST(RichDocument, BreakBeforeAContinuingItemMarksIt)
{
    Document doc;
    doc.insertText(QStringLiteral("a"));
    doc.insertText(QStringLiteral("b"));
    doc.setCaretAfter(0);
    doc.insertParagraphBreak();
    // The break marks "b", item 1, as a paragraph start and puts the caret on it.
    EXPECT_EQ(flags(doc), "PP");
    EXPECT_EQ(doc.currentItemNo(), 1);
    // Typing now goes to the start of the new paragraph.
    doc.insertText(QStringLiteral("x"));
    EXPECT_EQ(flags(doc), "PP-");
    EXPECT_EQ(doc.itemText(1), QStringLiteral("x"));
    // At the start of a paragraph a break leaves an empty paragraph in front.
    doc.setCaretBefore(1);
    // At a paragraph start the break inserts an empty item 1, so "x" moves to 2 and the caret goes
    // before it at offset 0.
    EXPECT_EQ(doc.insertParagraphBreak(), 1);
    EXPECT_EQ(flags(doc), "PPP-");
    EXPECT_EQ(doc.itemText(1), QString());
    EXPECT_EQ(doc.caret(), (Caret {2, 0}));
}

TEST(RichDocument, InsertBeforeAParagraphStartTakesItOver)
{
    Document doc;
    doc.insertText(QStringLiteral("question"));
    doc.insertBreak(1, QColor(8421504), LineStyle::Dotted);
    doc.setItemTag(1, QStringLiteral("7"));
    doc.insertText(QStringLiteral("next"));
    // A result box goes at the start of the separator: its own paragraph, separator intact.
    const int sep = doc.findTag(QStringLiteral("7"));
    // The caret goes in front of the tagged separator, found by its tag rather than by number.
    doc.setCaretBefore(sep);
    doc.applyParaStyle(0);
    auto *box = new RichView;
    box->resize(300, 40);
    // The box takes over the separator's paragraph start and becomes item 1; the separator moves
    // to 2 and still starts its own paragraph.
    EXPECT_EQ(doc.insertControl(QStringLiteral("result"), box), 1);
    EXPECT_EQ(flags(doc), "PPPP");
    EXPECT_EQ(doc.findTag(QStringLiteral("7")), 2);

    // Before a text item that starts a paragraph, the new item starts it and the text continues.
    doc.caretToStart();
    // "head" takes over item 0's paragraph start, so "question" now continues it: P-PPP.
    doc.insertText(QStringLiteral("head"));
    EXPECT_EQ(flags(doc), "P-PPP");
    EXPECT_EQ(doc.itemText(0), QStringLiteral("head"));
}

TEST(RichDocument, CaretInsideTextSplitsTheItem)
{
    Document doc;
    doc.insertText(QStringLiteral("abcdef"));
    doc.setCaret(0, 3);
    // Offset 3 splits "abcdef" into "abc" and "def" around the tab, which becomes item 1.
    EXPECT_EQ(doc.insertTab(), 1);
    EXPECT_EQ(doc.itemCount(), 3);
    EXPECT_EQ(doc.itemText(0), QStringLiteral("abc"));
    EXPECT_EQ(doc.itemText(2), QStringLiteral("def"));
    EXPECT_EQ(flags(doc), "P--");
    // A break inside a text item splits it into two paragraphs.
    doc.setCaret(2, 1);
    doc.insertParagraphBreak();
    EXPECT_EQ(flags(doc), "P--P");
    // The tab is written as a tab and the paragraph break as CR LF.
    EXPECT_EQ(doc.plainText(), QStringLiteral("abc\tD\r\nef").replace(QLatin1Char('D'), QLatin1Char('d')));
}

TEST(RichDocument, ParagraphStyleCoversTheWholeParagraph)
{
    Document doc;
    doc.insertText(QStringLiteral("a"));
    doc.insertControl(QStringLiteral("Choise"), button());
    doc.insertText(QStringLiteral("b"));
    doc.insertParagraphBreak();
    doc.insertText(QStringLiteral("c"));
    // The caret is on the control; the style covers items 0 to 2 but stops at item 3, which
    // follows the break.
    doc.setCaret(1, 0);
    doc.applyParaStyle(3);
    EXPECT_EQ(doc.itemParaStyle(0), 3);
    EXPECT_EQ(doc.itemParaStyle(2), 3);
    EXPECT_EQ(doc.itemParaStyle(3), 0);
    // Caret moves make the caret item's styles current.
    doc.setCurrentTextStyle(5);
    doc.setCaretAfter(3);
    EXPECT_EQ(doc.currentParaStyle(), 0);
    EXPECT_EQ(doc.currentTextStyle(), 0);
}

TEST(RichDocument, DeletingItemsKeepsParagraphsAndOwnsWidgets)
{
    Document doc;
    doc.insertText(QStringLiteral("a"));
    doc.insertParagraphBreak();
    QPointer<QWidget> w = button();
    doc.insertControl(QStringLiteral("Choise"), w);
    doc.insertText(QStringLiteral("b"));
    // Item 1, the control, carried the paragraph start from the break; deleting it passes the
    // start on to "b".
    doc.deleteItems(1, 1);
    EXPECT_TRUE(w.isNull()) << "deleting a control item deletes its widget";
    EXPECT_EQ(flags(doc), "PP") << "the paragraph start passed to the next item";
    EXPECT_EQ(doc.currentItemNo(), 0);

    QPointer<QWidget> w2 = button();
    doc.insertControl(QStringLiteral("x"), w2);
    doc.clear();
    // clear deletes the control widgets too, so the QPointer goes null.
    EXPECT_TRUE(w2.isNull());
    EXPECT_EQ(doc.itemCount(), 0);
}

TEST(RichDocument, ControlsBetweenTwoItems)
{
    Document doc;
    std::vector<QWidget *> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(button());
        doc.insertControl(QStringLiteral("Choise"), made.back());
        doc.insertText(QStringLiteral("   "));
    }
    auto *t = doc.insertTable(1, 1);
    QWidget *inCell = button();
    t->cell(0, 0).doc().insertControl(QStringLiteral("FillBlank"), inCell);
    // Items are control, text, control, text, control, text, table, so 2 to 4 takes the controls
    // at 2 and 4: both ends count.
    EXPECT_EQ(doc.controlsBetween(2, 4), (std::vector<QWidget *> {made[1], made[2]}));
    // An out-of-range span is clipped to the items there are; the cell's control is not counted
    // without the third argument.
    EXPECT_EQ(doc.controlsBetween(-5, 100).size(), 3u);
    EXPECT_EQ(doc.controlsBetween(0, 100, true).back(), inCell);
    EXPECT_EQ(doc.findControl(made[2]), 4);
}

TEST(RichDocument, UpdateGuardSignalsOnceAtTheOutermostEnd)
{
    Document doc;
    int signals_ = 0;
    QObject::connect(&doc, &Document::changed, [&] { ++signals_; });
    {
        UpdateGuard outer(doc);
        {
            UpdateGuard inner(doc);
            doc.insertText(QStringLiteral("a"));
            doc.insertText(QStringLiteral("b"));
        }
        // Nothing is signalled while any guard is alive, not even when the inner one ends.
        EXPECT_EQ(signals_, 0);
        doc.insertTab();
    }
    EXPECT_EQ(signals_, 1);
    // Without a guard each change signals on its own.
    doc.insertTab();
    EXPECT_EQ(signals_, 2);
    // A change inside a table cell is a change of the page.
    auto *t = doc.insertTable(1, 2);
    signals_ = 0;
    t->setCellText(0, 1, QStringLiteral("未评分"), 5, 1);
    // At least one signal is expected, not exactly one, so several per cell change also pass.
    EXPECT_GE(signals_, 1);
}

TEST(RichStyleSheet, FindOrAddReturnsAnEqualStyleOrAppends)
{
    StyleSheet sheet;
    TextStyle normal;
    normal.fontName = QStringLiteral("微软雅黑");
    normal.size = 11;
    // Style 0 is replaced outright, so later comparisons are made against this font and size.
    sheet.textStyleRef(0) = normal;

    TextStyle same = normal;
    same.name = QStringLiteral("other name");
    same.standard = false;
    EXPECT_EQ(sheet.findOrAddTextStyle(same), 0) << "name and standard flag do not count";

    struct Change {
        const char *what;
        std::function<void(TextStyle &)> apply;
    };
    const Change changes[] = {
        {"bold", [](TextStyle &s) { s.bold = true; }},
        {"underline", [](TextStyle &s) { s.underline = true; }},
        {"italic", [](TextStyle &s) { s.italic = true; }},
        {"colour", [](TextStyle &s) { s.color = QColor(0, 0, 166); }},
        {"size", [](TextStyle &s) { s.size = 12; }},
        {"font", [](TextStyle &s) { s.fontName = QStringLiteral("Arial"); }},
        {"superscript", [](TextStyle &s) { s.script = ScriptPosition::Superscript; }},
    };
    int expected = 1;
    for (const Change &c : changes) {
        TextStyle s = normal;
        c.apply(s);
        s.standard = false;
        // Each single change makes a style that differs from every one before, so it is appended
        // at the next number, 1 to 7; asking again finds it instead of adding a copy.
        EXPECT_EQ(sheet.findOrAddTextStyle(s), expected) << c.what;
        EXPECT_EQ(sheet.findOrAddTextStyle(s), expected) << c.what << " found again";
        EXPECT_FALSE(sheet.textStyle(expected).standard);
        ++expected;
    }
    // Style 0 plus seven added styles gives 8.
    EXPECT_EQ(sheet.textStyleCount(), expected);
    // A bad number never crashes a paint: it gives style 0.
    EXPECT_EQ(sheet.textStyle(999).fontName, QStringLiteral("微软雅黑"));
    EXPECT_EQ(sheet.textStyle(-1).size, 11);
}

TEST(RichTable, CellsAreSmallDocuments)
{
    auto styles = std::make_shared<StyleSheet>();
    Document doc(styles);
    // The table is one item, number 0, with the table style.
    TableItem *t = doc.insertTable(4, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(doc.itemTable(0), t);
    EXPECT_EQ(doc.itemStyle(0), StyleTable);
    t->setCellText(0, 0, QStringLiteral("评分"), 0, 0);
    t->setCellText(2, 2, QStringLiteral("未评分"), 0, 0);
    t->setCellText(2, 2, QStringLiteral("7.5"), 0, 0); // set again: replaced, not appended
    EXPECT_EQ(t->cell(2, 2).doc().itemCount(), 1);
    EXPECT_EQ(t->cellText(2, 2), QStringLiteral("7.5"));
    // A cell outside the 4x3 table gives an empty text.
    EXPECT_EQ(t->cellText(9, 9), QString());
    EXPECT_EQ(t->cell(1, 1).doc().styles(), styles) << "cells share the page's style sheet";
    // A cell takes any item, like a page.
    t->cell(1, 1).doc().insertText(QStringLiteral("a\nb"));
    // Cell text joins the two paragraphs with CR LF, as plainText does.
    EXPECT_EQ(t->cellText(1, 1), QStringLiteral("a\r\nb"));
}

TEST(RichDocument, CopyIsDeepAndRecreatesControls)
{
    Document doc;
    doc.insertText(QStringLiteral("题"));
    doc.setItemTag(0, QStringLiteral("q1"));
    doc.insertControl(QStringLiteral("Choise"), button());
    auto *label = new QLabel(QStringLiteral("hint"));
    label->resize(40, 18);
    doc.insertControl(QStringLiteral("hint"), label);
    auto *box = new RichView;
    box->resize(200, 30);
    box->document().insertText(QStringLiteral("answer"));
    doc.insertControl(QStringLiteral("UserAnswer"), box);
    TableItem *t = doc.insertTable(1, 1);
    t->setCellText(0, 0, QStringLiteral("cell"), 0, 0);
    t->onCellEditing = [](TableItem &, int, int, bool &allow) { allow = true; };

    // Buttons come back through the factory; the label gets none and becomes a picture.
    int made = 0;
    // The factory receives each original control and returns its replacement; returning null
    // leaves no control.
    auto copy = doc.copy([&](const QWidget *w) -> QWidget * {
        if (qobject_cast<const QToolButton *>(w)) {
            ++made;
            return button();
        }
        return Document::defaultControlFactory()(w);
    });
    EXPECT_EQ(made, 1);
    // The label's item is still item 2, now a picture with the label's name and size, so every
    // later number stays the same.
    ASSERT_EQ(copy->itemCount(), doc.itemCount()) << "item numbers survive a copy";
    EXPECT_EQ(copy->itemTag(0), QStringLiteral("q1"));
    EXPECT_EQ(copy->itemKind(1), ItemKind::Control);
    EXPECT_NE(copy->itemControl(1), doc.itemControl(1));
    EXPECT_EQ(copy->itemKind(2), ItemKind::Picture);
    EXPECT_EQ(copy->itemName(2), QStringLiteral("hint"));
    EXPECT_EQ(copy->itemPicture(2)->displaySize(), QSize(40, 18));
    auto *boxCopy = qobject_cast<RichView *>(copy->itemControl(3));
    ASSERT_NE(boxCopy, nullptr);
    EXPECT_NE(boxCopy, box);
    // The default factory rebuilds a rich view with its own document text and size.
    EXPECT_EQ(boxCopy->document().plainText(), QStringLiteral("answer"));
    EXPECT_EQ(boxCopy->size(), QSize(200, 30));
    const TableItem *tc = copy->itemTable(4);
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->cellText(0, 0), QStringLiteral("cell"));
    EXPECT_FALSE(tc->onCellEditing) << "cell events stay with the original table";

    // Changing the copy leaves the original alone.
    copy->setItemText(0, QStringLiteral("changed"));
    copy->itemTable(4)->setCellText(0, 0, QStringLiteral("x"), 0, 0);
    EXPECT_EQ(doc.itemText(0), QStringLiteral("题"));
    EXPECT_EQ(t->cellText(0, 0), QStringLiteral("cell"));
    // The copy shares the original's style sheet rather than copying it.
    EXPECT_EQ(copy->styles(), doc.styles());
}

TEST(RichDocument, DumpFormatIsStable)
{
    Document doc;
    doc.insertText(QStringLiteral("标题 'x'\\"), 0);
    doc.insertBreak(1, QColor(8421504), LineStyle::Dotted);
    doc.setItemTag(1, QStringLiteral("12"));
    doc.insertControl(QStringLiteral("Choise"), button());
    doc.itemControl(2)->setObjectName(QStringLiteral("Choise"));
    doc.insertTab();
    doc.insertPicture(QStringLiteral("bit1"), picture(30, 20), VAlign::AbsMiddle, FloatSide::Right);
    doc.setPictureTransparent(4, true);
    // A line break marks the next item L rather than P.
    doc.insertLineBreak();
    doc.insertText(QStringLiteral("a\tb"));
    TableItem *t = doc.insertTable(1, 2);
    // The two numbers are the text and paragraph styles, shown in the dump as s10 and p1.
    t->setCellText(0, 1, QStringLiteral("分值"), 10, 1);
    const QString expected
        = QStringLiteral("0 text s0 Pp0 tag= name= '标题 \\'x\\'\\\\'\n"
                         "1 break s-1 Pp0 tag=12 name= '' 1px #808080 dotted\n"
                         "2 control s-5 Pp0 tag= name=Choise 'Choise' 22x22 QToolButton 'Choise' mid\n"
                         "3 tab s-12 -p0 tag= name= '' t0\n"
                         "4 picture s-3 -p0 tag= name=bit1 'bit1' 30x20 float=right transparent mid\n"
                         "5 text s0 Lp0 tag= name= 'a\\tb'\n"
                         "6 table s-60 Pp0 tag= name= '' 1x2\n"
                         "  [0,0]\n"
                         "  [0,1]\n"
                         "    0 text s10 Pp1 tag= name= '分值'\n");
    EXPECT_EQ(dumpItems(doc), expected);
    EXPECT_EQ(dumpItem(doc, 3), QStringLiteral("3 tab s-12 -p0 tag= name= '' t0"));
    // An item that does not exist dumps as an empty string.
    EXPECT_EQ(dumpItem(doc, 99), QString());
}

TEST(RichDocument, PlainTextRoundTrip)
{
    Document doc;
    // With these arguments, breaks make line starts (L) rather than paragraphs, and the trailing
    // newline makes an empty third item instead of a pending break.
    doc.appendPlainText(QStringLiteral("第一行\r\n第二行\n"), 0, 0, true);
    EXPECT_EQ(flags(doc), "PLL");
    // plainText writes every break as CR LF, so the lone LF comes back as CR LF.
    EXPECT_EQ(doc.plainText(), QStringLiteral("第一行\r\n第二行\r\n"));
    doc.insertControl(QStringLiteral("x"), button());
    EXPECT_EQ(doc.plainText(), QStringLiteral("第一行\r\n第二行\r\n")) << "controls are not text";
}
