// Line breaking, boxes, floats, tables, hit tests and pagination of the rich layout.
#include "platform/richview/Layout.h"
#include "platform/richview/PagePainter.h"
#include "platform/richview/RichView.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace rv;

namespace {

// A solid image of the given size and colour, used wherever a picture item's size or pixels are
// checked.
QImage picture(int w, int h, QColor c = Qt::blue)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// A widget with a fixed size, so a control's laid-out rectangle can be compared with its widget's
// size.
QWidget *fixedWidget(int w, int h)
{
    auto *b = new QToolButton;
    b->setFixedSize(w, h);
    return b;
}

// One question in the shape the paper pages have.
void addQuestion(Document &doc, int n)
{
    // The caret goes to the end first, so each question is appended after the one before.
    doc.caretToEnd();
    doc.insertText(QStringLiteral(
        "%1. 下列关于 photosynthesis 的说法，正确的是（　　）Which statement about the process is correct?")
                       .arg(n));
    doc.insertParagraphBreak();
    for (int k = 0; k < 4; ++k) {
        // Four option controls of 22 by 22, each followed by text; with the FillBlank edit and the
        // UserAnswer box that makes six controls per question, which the 6u * 6u count below
        // relies on.
        doc.insertControl(QStringLiteral("Choise"), fixedWidget(22, 22));
        doc.insertText(QStringLiteral("   "));
        doc.insertText(QStringLiteral("%1. 选项内容 option text %2").arg(QChar('A' + k)).arg(k));
        doc.insertText(QStringLiteral("      "));
    }
    doc.insertParagraphBreak();
    doc.insertText(QStringLiteral("填空："));
    auto *edit = new QLineEdit;
    edit->setFixedWidth(80);
    doc.insertControl(QStringLiteral("FillBlank"), edit);
    doc.insertPicture(QString(), picture(160, 90));
    doc.insertParagraphBreak();
    auto *box = new RichView;
    box->resize(560, 40);
    doc.insertControl(QStringLiteral("UserAnswer"), box);
    // The break closes the question, and the tag with the question's number goes on currentItemNo,
    // the item at the caret once the break is in.
    doc.insertBreak(1, QColor(8421504), LineStyle::Dotted);
    doc.setItemTag(doc.currentItemNo(), QString::number(n));
}

// The text of each line, objects shown as "[]".
std::vector<QString> lineTexts(const Layout &l)
{
    // Walks each line's fragment range, cuts text items by from and length and writes "[]" for any
    // other kind, so joining all lines gives back the text of a document holding one text item.
    std::vector<QString> out;
    const Document &doc = l.document();
    for (const Line &line : l.lines()) {
        QString s;
        for (int k = line.firstFragment; k < line.firstFragment + line.fragmentCount; ++k) {
            const Fragment &f = l.fragments()[size_t(k)];
            // Fragments whose line is negative are left out of the line's text.
            if (f.line < 0)
                continue;
            s += doc.itemKind(f.item) == ItemKind::Text ? doc.itemText(f.item).mid(f.from, f.length)
                                                        : QStringLiteral("[]");
        }
        out.push_back(s);
    }
    return out;
}

bool isLatinLetter(QChar c)
{
    // ASCII letters only, so CJK characters, which Qt also counts as letters, are never taken as
    // part of a Latin word.
    return c.unicode() < 0x80 && c.isLetter();
}

} // namespace

TEST(RichLayout, LineBreakingOfChineseAndLatinText)
{
    // Widths are measured with the font of text style 0, and each case's line width is built from
    // these advances.
    const QFontMetricsF fm(StyleSheet().textStyle(0).font());
    const qreal han = fm.horizontalAdvance(QStringLiteral("汉"));
    struct Case {
        const char *name;
        QString text;
        qreal width;
        int lines; // expected line count, -1: not checked
        bool wordMaySplit; // a Latin word wider than the line
    };
    // Thirty-five copies of one CJK character: at ten characters plus one pixel wide they fill
    // three lines of 10 and leave 5 for a fourth, hence the expected 4.
    const QString cjk35 = QString(35, QChar(0x6C49));
    const Case cases[] = {
        {"CJK fills lines", cjk35, han * 10 + 1, 4, false},
        {"Latin breaks at spaces", QStringLiteral("hello world again"),
            fm.horizontalAdvance(QStringLiteral("hello world")) + 2, 2, false},
        {"word moves whole to the next line", QStringLiteral("aa bbbbbbbbbbbb cc"),
            fm.horizontalAdvance(QStringLiteral("bbbbbbbbbbbb ")) + 1, 3, false},
        {"mixed breaks between CJK and Latin", QStringLiteral("中文English中文中文English单词和汉字混排的句子"),
            han * 6, -1, false},
        {"overlong word splits", QStringLiteral("x Pneumonoultramicroscopicsilicovolcanoconiosis y"), 100, -1, true},
        {"closing punctuation stays", QStringLiteral("汉字汉字汉字汉字汉字，汉字汉字。汉字汉字汉字（汉字）汉字"),
            han * 10 + 1, -1, false},
        {"opening punctuation stays", QStringLiteral("汉字汉字汉字汉字汉（字）"), han * 10 + 1, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        doc.insertText(c.text);
        // The width is rounded up to whole pixels for Layout, while the fit check below allows the
        // unrounded width plus half a pixel.
        const Layout l(doc, int(std::ceil(c.width)));
        const auto lines = lineTexts(l);
        QString joined;
        for (const QString &s : lines)
            joined += s;
        EXPECT_EQ(joined, c.text) << "nothing lost or reordered";
        if (c.lines >= 0) {
            EXPECT_EQ(int(lines.size()), c.lines);
        }
        for (size_t k = 0; k < lines.size(); ++k) {
            // Trailing whitespace is stripped before measuring, so a space left at a line's end
            // need not fit.
            const QString trimmed = QString(lines[k]).remove(QRegularExpression(QStringLiteral("\\s+$")));
            EXPECT_LE(fm.horizontalAdvance(trimmed), c.width + 0.5) << "line " << k << " fits";
            if (k > 0) {
                // No line may start with closing punctuation, and no line may end with an opening
                // bracket.
                EXPECT_FALSE(QStringLiteral("，。）、").contains(lines[k].front()))
                    << "line " << k << " starts with closing punctuation";
                const QChar before = lines[k - 1].back();
                const QChar after = lines[k].front();
                // Only the overlong-word case may cut between two Latin letters; at 100 pixels it
                // must then spread over more than three lines.
                if (!c.wordMaySplit) {
                    EXPECT_FALSE(isLatinLetter(before) && isLatinLetter(after)) << "word cut at line " << k;
                }
            }
            EXPECT_FALSE(lines[k].endsWith(QStringLiteral("（"))) << "line " << k << " ends with opening punctuation";
        }
        if (c.wordMaySplit) {
            EXPECT_GT(lines.size(), 3u);
        }
    }
    // Each full CJK line holds exactly as many characters as fit.
    Document doc;
    doc.insertText(cjk35);
    const Layout l(doc, int(han * 10 + 1));
    // At ten characters plus one pixel the first line holds exactly ten characters, no fewer.
    EXPECT_EQ(lineTexts(l)[0].size(), 10);
}

// Six questions at three page widths with 40-pixel side margins: every control rectangle stays
// within the margins and touches no other control, and every item gets at least one rectangle.
TEST(RichLayout, ControlsStayInsideThePageAndNeverOverlap)
{
    Document doc;
    for (int n = 1; n <= 6; ++n)
        addQuestion(doc, n);
    for (int width : {700, 944, 1200}) {
        SCOPED_TRACE(width);
        const Layout l(doc, width, QMargins(40, 60, 40, 60));
        const auto controls = l.controls();
        ASSERT_EQ(controls.size(), 6u * 6u);
        for (size_t a = 0; a < controls.size(); ++a) {
            const QRect r = controls[a].rect;
            EXPECT_GE(r.left(), 40);
            EXPECT_LE(r.right(), width - 40);
            // When the widget was given a size its rectangle must have exactly that size;
            // otherwise the comparison is trivially equal.
            EXPECT_EQ(
                r.size(), controls[a].widget->testAttribute(Qt::WA_Resized) ? controls[a].widget->size() : r.size());
            for (size_t b = a + 1; b < controls.size(); ++b)
                EXPECT_FALSE(r.intersects(controls[b].rect)) << a << " overlaps " << b;
        }
        // Every item has a place.
        for (int i = 0; i < doc.itemCount(); ++i)
            EXPECT_FALSE(l.itemRects(i).empty()) << "item " << i;
    }
}

TEST(RichLayout, HeightGrowsWithContent)
{
    Document doc;
    // An empty document's height is its top plus bottom margin, 60 + 60 = 120; each added question
    // must then make the page taller.
    int last = Layout(doc, 800, QMargins(40, 60, 40, 60)).height();
    EXPECT_EQ(last, 120) << "an empty page is its margins";
    for (int n = 1; n <= 5; ++n) {
        addQuestion(doc, n);
        const int h = Layout(doc, 800, QMargins(40, 60, 40, 60)).height();
        EXPECT_GT(h, last) << n;
        last = h;
    }
    // Narrower pages wrap more and grow taller.
    EXPECT_GT(Layout(doc, 500).height(), Layout(doc, 1000).height());
}

TEST(RichLayout, AClickLandsBetweenWholeCharacters)
{
    // A CJK character outside the BMP, an accented letter, an emoji family: a click on any
    // pixel of them puts the caret before or after the whole character.
    const QString text = QStringLiteral("张\U00020000e\u0301\U0001F469\u200D\U0001F467三");
    // Character boundaries in UTF-16 units: 张 one unit, the supplementary CJK character two, e
    // with its combining accent two, the family five (two surrogate pairs and a joiner), 三 one,
    // giving 0, 1, 3, 5, 10, 11.
    const std::vector<int> whole = {0, 1, 3, 5, 10, 11};
    Document doc;
    doc.insertText(text);
    const Layout l(doc, 600);
    const QRect r = l.itemRect(0);
    // Every x from two pixels left of the item to two pixels right of it, at its vertical centre,
    // must map to one of those offsets.
    for (int x = r.left() - 2; x <= r.right() + 2; ++x) {
        const Caret c = l.caretAt(QPoint(x, r.center().y()));
        EXPECT_NE(std::find(whole.begin(), whole.end(), c.offset), whole.end()) << "x " << x << ": " << c.offset;
    }
}

TEST(RichLayout, ItemAtYAndItemRectsAgree)
{
    Document doc;
    for (int n = 1; n <= 3; ++n)
        addQuestion(doc, n);
    const Layout l(doc, 800, QMargins(40, 60, 40, 60));
    // For each item, the centre of its first rectangle must fall in lineOfItem's line, itemAtY
    // there gives the first fragment's item of that line, and itemAt gives the item itself unless
    // its rectangle is empty or it is a tab.
    for (int i = 0; i < doc.itemCount(); ++i) {
        SCOPED_TRACE(i);
        const auto rects = l.itemRects(i);
        ASSERT_FALSE(rects.empty());
        const QRect r = rects.front();
        const int line = l.lineOfItem(i);
        ASSERT_GE(line, 0);
        EXPECT_EQ(l.lineAtY(r.center().y()), line);
        const Line &ln = l.lines()[size_t(line)];
        EXPECT_EQ(l.itemAtY(r.center().y()), l.fragments()[size_t(ln.firstFragment)].item);
        if (r.width() > 0 && r.height() > 0 && doc.itemKind(i) != ItemKind::Tab) {
            EXPECT_EQ(l.itemAt(r.center()), i);
        }
    }
    // Out-of-range queries clamp: above the page gives the first item, far below gives the last,
    // and a negative or past-the-end item has no rectangles and a null rectangle.
    EXPECT_EQ(l.itemAtY(-100), 0);
    EXPECT_EQ(l.itemAtY(1 << 20), doc.itemCount() - 1);
    EXPECT_TRUE(l.itemRects(-1).empty());
    EXPECT_TRUE(l.itemRect(doc.itemCount()).isNull());
    // "The item 60 pixels below": a line whose band holds that y.
    const int y = l.itemRect(5).top() + 60;
    // The item found at y is mapped back to its line, whose band from top to top plus height must
    // contain y.
    const Line &below = l.lines()[size_t(l.lineOfItem(l.itemAtY(y)))];
    EXPECT_LE(below.top, y);
    EXPECT_GT(below.top + below.height, y);
}

TEST(RichLayout, BoxesAreCentredOnTheirLine)
{
    Document doc;
    doc.insertText(QStringLiteral("前文 text"));
    // The 35-pixel AbsMiddle control sets the line height and is centred in it; the 10-pixel
    // Baseline picture, item 3, is checked against the baseline.
    doc.insertControl(QStringLiteral("jgChoise"), fixedWidget(35, 35), VAlign::AbsMiddle);
    doc.insertText(QStringLiteral("后文"));
    doc.insertPicture(QStringLiteral("p"), picture(10, 10), VAlign::Baseline);
    const Layout l(doc, 600);
    const Line &line = l.lines().at(0);
    EXPECT_EQ(l.lines().size(), 1u);
    EXPECT_GE(line.height, 35);
    EXPECT_NEAR(l.itemRect(1).center().y(), line.top + line.height / 2, 1.0);
    EXPECT_NEAR(l.itemRect(3).bottom() + 1, line.baseline, 1.0) << "baseline pictures stand on the baseline";
}

TEST(RichLayout, TextFlowsAroundFloats)
{
    Document doc;
    // Two left floats 80 and 40 high and two right floats 120 high, then 400 CJK characters on a
    // 600-wide page: text must wrap beside the floats and use the full width below them.
    doc.insertPicture(QStringLiteral("bitL1"), picture(100, 80), VAlign::Baseline, FloatSide::Left);
    doc.insertPicture(QStringLiteral("bitL2"), picture(50, 40), VAlign::Baseline, FloatSide::Left);
    doc.insertPicture(QStringLiteral("bit1"), picture(60, 120), VAlign::Baseline, FloatSide::Right);
    doc.insertPicture(QStringLiteral("bit2"), picture(60, 120), VAlign::Baseline, FloatSide::Right);
    doc.insertText(QString(400, QChar(0x5B57)));
    const Layout l(doc, 600);
    const QRect l1 = l.itemRect(0), l2 = l.itemRect(1), r1 = l.itemRect(2), r2 = l.itemRect(3);
    EXPECT_EQ(l1.topLeft(), QPoint(0, 0));
    EXPECT_EQ(l2.left(), 100) << "left floats stand side by side";
    EXPECT_EQ(r1.right(), 599);
    // bit2's right edge is one pixel left of bit1's left edge: it stands directly beside it.
    EXPECT_EQ(r2.right(), r1.left() - 1) << "right floats stack leftwards (bit1 units, bit2 tens)";
    bool sawBeside = false, sawFull = false;
    for (const QRect &r : l.itemRects(4)) {
        // Text rectangles above y 80 start right of the first left float at x 100, those above y
        // 120 end before the right floats, and those from 120 down start at the left edge.
        if (r.top() < 80) {
            EXPECT_GE(r.left(), 100);
            sawBeside = true;
        }
        if (r.top() < 120) {
            EXPECT_LE(r.right(), r2.left());
        }
        if (r.top() >= 120) {
            EXPECT_EQ(r.left(), 0);
            sawFull = true;
        }
    }
    EXPECT_TRUE(sawBeside);
    EXPECT_TRUE(sawFull);
    EXPECT_GE(l.height(), 120);
}

// Neighbouring paragraphs of one bordered style are framed together; another style between
// them starts a new frame.
TEST(RichLayout, NeighbouringBorderedParagraphsShareOneFrame)
{
    // Style 0 becomes a red-bordered yellow paragraph style, and a plain style is added as style 1
    // for the "plain" paragraph.
    auto styles = std::make_shared<StyleSheet>();
    ParaStyle boxed;
    boxed.border.width = 1;
    boxed.border.color = Qt::red;
    boxed.border.offsetTop = boxed.border.offsetBottom = 2;
    boxed.background = Qt::yellow;
    styles->paraStyleRef(0) = boxed;
    styles->addParaStyle(ParaStyle());
    Document doc(styles);
    for (const char *t : {"one", "two", "plain", "three"}) {
        // A paragraph break goes before every paragraph but the first, and only "plain" gets style
        // 1.
        if (!doc.isEmpty())
            doc.insertParagraphBreak();
        doc.insertText(QString::fromLatin1(t));
        doc.applyParaStyle(QLatin1String(t) == QLatin1String("plain") ? 1 : 0);
    }
    const Layout layout(doc, 300, QMargins(10, 10, 10, 10));
    QImage canvas(300, layout.height() + 10, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        layout.paint(p, canvas.rect());
    }
    // Rows of the frames' top and bottom lines down the middle of the page.
    QList<int> rows;
    // Column x 150 is scanned for pure red pixels: each frame's one-pixel top and bottom border
    // gives one row, so two frames give four rows.
    for (int y = 0; y < canvas.height(); ++y)
        if (canvas.pixelColor(150, y) == QColor(Qt::red))
            rows << y;
    ASSERT_EQ(rows.size(), 4) << "one frame for the first two, one for the last";
    // The first frame opens above "one" and closes below "two" but before the end of "plain"; the
    // second opens below the top of "plain".
    EXPECT_LT(rows[0], layout.itemRect(0).top());
    EXPECT_GT(rows[1], layout.itemRect(1).bottom());
    EXPECT_LT(rows[1], layout.itemRect(2).bottom());
    EXPECT_GT(rows[2], layout.itemRect(2).top());
}

TEST(RichLayout, TableCellsAndWidths)
{
    auto styles = std::make_shared<StyleSheet>();
    ParaStyle right;
    right.alignment = Qt::AlignRight;
    // Style 1 is right-aligned; setParaStyleOfItem puts it on item 0, the table.
    styles->addParaStyle(right);
    Document doc(styles);
    TableItem *t = doc.insertTable(4, 3);
    // The table's bestWidth of 300 is its laid-out width, and row 2's bestHeight of 40 makes that
    // row at least 40 tall while row 1 stays lower.
    t->bestWidth = 300;
    t->cell(2, 0).bestHeight = 40;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            t->setCellText(r, c, QStringLiteral("%1-%2").arg(r).arg(c), 0, 0);
    doc.setParaStyleOfItem(0, 1);
    doc.insertText(QStringLiteral("title"));
    // With 40-pixel margins on an 800-wide page the content's right edge is 800 - 40 - 1 = 759, so
    // the 300-wide table spans x 460 to 759.
    const Layout l(doc, 800, QMargins(40, 0, 40, 0));
    const QRect tr = l.itemRect(0);
    EXPECT_EQ(tr.width(), 300);
    EXPECT_EQ(tr.right(), 800 - 40 - 1) << "a right-aligned table stands at the right";
    EXPECT_GE(l.cellRect(0, 2, 0).height(), 40);
    EXPECT_LT(l.cellRect(0, 1, 0).height(), 40);
    int item = -1, row = -1, col = -1;
    ASSERT_TRUE(l.cellAt(l.cellRect(0, 3, 2).center(), &item, &row, &col));
    EXPECT_EQ(std::tie(item, row, col), std::make_tuple(0, 3, 2));
    // Point (45, 5) lies far left of the right-aligned table, so it hits no cell.
    EXPECT_FALSE(l.cellAt(QPoint(45, 5), &item, &row, &col));
    const Layout *cell = l.cellLayout(0, 1, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->lines().size(), 1u);
    // A row and column outside the 4 by 3 table give no cell layout.
    EXPECT_EQ(l.cellLayout(0, 9, 9), nullptr);
    EXPECT_GT(l.itemRect(1).top(), tr.bottom()) << "text after a table starts below it";
}

TEST(RichLayout, PagesBreakBetweenLinesNeverInside)
{
    Document doc;
    for (int n = 1; n <= 8; ++n)
        addQuestion(doc, n);
    // The 12-row table ends the document, so it is the last item, whose first-column cells are
    // checked against each page top.
    TableItem *t = doc.insertTable(12, 2);
    for (int r = 0; r < 12; ++r)
        t->setCellText(r, 0, QStringLiteral("row %1").arg(r), 0, 0);
    const Layout l(doc, 700);
    for (int pageHeight : {150, 400, 1000}) {
        SCOPED_TRACE(pageHeight);
        // The page tops start at 0, rise strictly, and no page is taller than pageHeight.
        const auto tops = l.paginate(pageHeight);
        ASSERT_FALSE(tops.empty());
        EXPECT_EQ(tops.front(), 0);
        for (size_t k = 1; k < tops.size(); ++k) {
            EXPECT_GT(tops[k], tops[k - 1]);
            EXPECT_LE(tops[k] - tops[k - 1], pageHeight);
            for (const Line &line : l.lines()) {
                const qreal bottom = line.top + line.height;
                // A line taller than a page cannot avoid being cut and is skipped.
                if (line.height > pageHeight)
                    continue;
                const bool crosses = line.top < tops[k] && bottom > tops[k];
                // A table line may cross: its rows are the units.
                if (crosses && l.document().itemKind(l.fragments()[size_t(line.firstFragment)].item) != ItemKind::Table)
                    ADD_FAILURE() << "line at " << line.top << " cut by page top " << tops[k];
            }
            for (int r = 0; r < 12; ++r) {
                const QRect rr = l.cellRect(doc.itemCount() - 1, r, 0);
                EXPECT_FALSE(rr.top() < tops[k] && rr.bottom() + 1 > tops[k]) << "row " << r << " cut";
            }
        }
        EXPECT_LT(tops.back(), l.height());
    }
    // Smaller pages give more pages for the same layout.
    EXPECT_GT(l.paginate(150).size(), l.paginate(400).size());
    Document more;
    for (int n = 1; n <= 2; ++n)
        addQuestion(more, n);
    EXPECT_LT(Layout(more, 700).paginate(400).size(), l.paginate(400).size()) << "page count grows with content";
}

TEST(RichLayout, ABoxTallerThanAPageIsSlicedAcrossPages)
{
    Document doc;
    doc.insertText(QStringLiteral("before"));
    doc.insertParagraphBreak();
    // A 500-pixel picture on 200-pixel pages: the page before it ends at its line's top, then the
    // line is cut into 200-pixel slices, giving tops 0, its top, top + 200 and top + 400.
    doc.insertPicture(QStringLiteral("tall"), picture(100, 500));
    doc.insertParagraphBreak();
    doc.insertText(QStringLiteral("after"));
    const Layout l(doc, 400);
    const auto tops = l.paginate(200);
    const QRect tall = l.itemRect(1);
    ASSERT_GE(tops.size(), 4u);
    EXPECT_EQ(tops[1], l.lines()[1].top) << "the tall line starts a page";
    EXPECT_EQ(tops[2], tops[1] + 200);
    EXPECT_EQ(tops[3], tops[2] + 200);
    EXPECT_GE(tall.height(), 500);
}

TEST(RichPagePainter, PaintsPagesWithControlsAndNestedPages)
{
    Document doc;
    auto *label = new QLabel(QStringLiteral("label"));
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, QColor(0, 200, 0));
    label->setPalette(pal);
    label->setFixedSize(60, 30);
    doc.insertControl(QStringLiteral("hint"), label);
    doc.insertParagraphBreak();
    auto *box = new RichView;
    box->resize(200, 40);
    TextStyle red;
    red.color = Qt::red;
    red.size = 30;
    const int redStyle = box->document().styles()->addTextStyle(red);
    box->document().insertText(QStringLiteral("█████"), redStyle);
    doc.insertControl(QStringLiteral("result"), box);
    for (int n = 0; n < 60; ++n)
        doc.insertText(QStringLiteral("\nline %1").arg(n));

    // A 400 by 300 page with 10-pixel margins leaves 300 - 10 - 10 = 280 for content, so the page
    // count must match paginate(280).
    const PagePainter pages(doc, QSize(400, 300), QMargins(10, 10, 10, 10));
    EXPECT_EQ(pages.pageCount(), int(pages.layout().paginate(280).size()));
    ASSERT_GT(pages.pageCount(), 2);
    EXPECT_EQ(pages.pageBottom(0), pages.pageTop(1));
    // At twice the size the 60 by 30 label covers about 60 * 30 * 4 pixels, so more than three
    // times its unscaled area shows it is both drawn and scaled.
    const QImage first = pages.pageImage(0, QSize(800, 600)); // twice the size: scaled
    auto count = [](const QImage &img, auto pred) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(first, [](QColor c) { return c.green() > 150 && c.red() < 80 && c.blue() < 80; }), 60 * 30 * 3)
        << "the label is rendered, scaled";
    // The nested view's red text at size 30 must show on the first page too.
    EXPECT_GT(count(first, [](QColor c) { return c.red() > 200 && c.green() < 80; }), 100) << "the nested page prints";
    const QImage last = pages.pageImage(pages.pageCount() - 1, QSize(400, 300));
    EXPECT_EQ(count(last, [](QColor c) { return c.green() > 150 && c.red() < 80; }), 0)
        << "controls are on page 1 only";
    EXPECT_GT(count(last, [](QColor c) { return c.lightness() < 128; }), 0) << "the last page has text";
    // A replacement image for a control is drawn instead of the control.
    PagePainter replaced(doc, QSize(400, 300));
    // The callback returns a magenta picture for the label and a null image for any other widget;
    // the label's 60 by 30 area then shows more than 1000 magenta pixels.
    replaced.setControlImage([&](QWidget *w) { return w == label ? picture(60, 30, Qt::magenta) : QImage(); });
    EXPECT_GT(count(replaced.pageImage(0, QSize(400, 300)), [](QColor c) { return c == QColor(Qt::magenta); }), 1000);
}

TEST(RichPagePainter, PrintsToAPdfPrinter)
{
    Document doc;
    for (int n = 0; n < 80; ++n)
        doc.insertText(QStringLiteral("第 %1 行 line\n").arg(n));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Printing goes to a PDF file in a temporary directory, and pageSizeFor gives the page in
    // layout pixels.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    const QSize page = PagePainter::pageSizeFor(printer);
    EXPECT_NEAR(page.width(), 96 * 8.27 - 2 * 96 * 0.1, 120) << "A4 in layout pixels, less the printer's margins";
    const PagePainter pages(doc, page);
    ASSERT_GE(pages.pageCount(), 2);
    EXPECT_TRUE(pages.print(printer));
    // A file of more than 1000 bytes is taken as proof the pages were written.
    EXPECT_GT(QFileInfo(printer.outputFileName()).size(), 1000);
    EXPECT_FALSE(pages.print(printer, 5, 2)) << "an empty range prints nothing";
}
