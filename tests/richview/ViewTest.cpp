// The view: child widgets at their layout places, scrolling, resizing, editing, cell editing.
#include "platform/richview/RichView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace rv;

namespace {

QWidget *choice()
{
    auto *b = new QToolButton;
    b->setFixedSize(22, 22);
    return b;
}

void fill(Document &doc, int questions)
{
    for (int n = 0; n < questions; ++n) {
        doc.caretToEnd();
        doc.insertText(QStringLiteral("%1. 选择正确的答案 choose the right answer").arg(n + 1));
        doc.insertParagraphBreak();
        for (int k = 0; k < 4; ++k) {
            doc.insertControl(QStringLiteral("Choise"), choice());
            doc.insertText(QStringLiteral("   选项 %1").arg(k));
        }
        doc.insertBreak(1, Qt::gray, LineStyle::Dotted);
    }
}

void click(RichView &view, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
}

void expectControlsInPlace(RichView &view)
{
    const Document &doc = view.document();
    for (int i = 0; i < doc.itemCount(); ++i) {
        QWidget *w = doc.itemControl(i);
        if (!w)
            continue;
        EXPECT_EQ(w->parentWidget(), view.viewport()) << "item " << i;
        EXPECT_EQ(w->geometry(), view.itemViewportRect(i)) << "item " << i;
        EXPECT_FALSE(w->isHidden()) << "item " << i;
    }
}

} // namespace

TEST(RichView, PlacesChildWidgetsAndMovesThemOnScroll)
{
    RichView view;
    view.setMargins(40, 60, 40, 60);
    view.resize(800, 400);
    // Margins of 40 and 60 plus a 400-pixel-high window; twelve questions must overflow it so the
    // scroll bar has a nonzero maximum.
    view.show();
    fill(view.document(), 12);
    view.format();
    ASSERT_GT(view.documentHeight(), 400);
    expectControlsInPlace(view);
    // Keeps item 1's control rect at scroll position zero, to compare after scrolling.
    const QRect before = view.document().itemControl(1)->geometry();

    // How far the page can scroll depends on the fonts' line heights.
    const int scrolled = view.verticalScrollBar()->maximum() / 2;
    ASSERT_GT(scrolled, 0);
    view.setScrollPosition(scrolled);
    EXPECT_EQ(view.scrollPosition(), scrolled);
    expectControlsInPlace(view);
    // Scrolling by s pixels moves each child straight up by exactly s, with no horizontal shift.
    EXPECT_EQ(view.document().itemControl(1)->geometry(), before.translated(0, -scrolled));

    // 1 << 20 is 1048576, far beyond any maximum here, so the position must clamp to the scroll
    // bar's maximum.
    view.setScrollPosition(1 << 20);
    EXPECT_EQ(view.scrollPosition(), view.verticalScrollBar()->maximum()) << "scrolling stops at the end";
    expectControlsInPlace(view);

    // Starting from the top means scrollToItem has to move forward to bring the last item into the
    // viewport.
    view.scrollToTop();
    view.scrollToItem(view.document().itemCount() - 1);
    const QRect last = view.itemViewportRect(view.document().itemCount() - 1);
    // The last item's rect must lie wholly inside the viewport, top and bottom.
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), view.viewport()->height());
}

TEST(RichView, RelayoutsOnResize)
{
    RichView view;
    view.resize(900, 300);
    view.show();
    fill(view.document(), 4);
    view.format();
    const int wide = view.documentHeight();
    const int wideWidth = view.layout().width();
    // No format() call follows; resizing alone must relayout, with the layout width tracking the
    // viewport width.
    view.resize(200, 300);
    EXPECT_LT(view.layout().width(), wideWidth);
    EXPECT_EQ(view.layout().width(), view.viewport()->width());
    EXPECT_GT(view.documentHeight(), wide) << "a narrow page wraps into more lines";
    expectControlsInPlace(view);
    // controlsBetween over the whole item range; every control's right edge must stay inside the
    // narrowed viewport.
    for (QWidget *w : view.document().controlsBetween(0, view.document().itemCount()))
        EXPECT_LE(w->geometry().right(), view.viewport()->width());
}

TEST(RichView, UpdateGuardDefersLayoutUntilTheOutermostEnd)
{
    RichView view;
    view.resize(600, 300);
    view.show();
    Document &doc = view.document();
    // Built before the guard so its parent can show whether a layout has run.
    QWidget *w = choice();
    {
        UpdateGuard guard(doc);
        doc.insertText(QStringLiteral("a"));
        doc.insertControl(QStringLiteral("Choise"), w);
        // Pumps events so that any queued layout would run now; a still-null parent proves none
        // did while the guard lived.
        QCoreApplication::processEvents();
        EXPECT_EQ(w->parentWidget(), nullptr) << "no layout while the update runs";
    }
    // The guard has ended; the layout may be queued rather than immediate, hence the event pump
    // before checking.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->parentWidget(), view.viewport());
    expectControlsInPlace(view);
}

TEST(RichView, HiddenNestedViewsLayOutAtTheirOwnWidth)
{
    RichView box; // a written-answer box: never shown on its own
    box.resize(300, 30);
    box.setMargins(20, 10, 20, 0);
    // With the bar off, the layout width is the widget width minus the frame on both sides, e.g.
    // 300 - 2 * 1 = 298 for a one-pixel frame.
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Height of the empty box, the baseline that the long text must exceed by more than one box
    // height.
    const int empty = box.documentHeight();
    box.document().insertText(QString(100, QChar(0x7B54)));
    box.format();
    EXPECT_EQ(box.layout().width(), 300 - 2 * box.frameWidth());
    EXPECT_GT(box.documentHeight(), empty + 30);
    // At width 600 the same text wraps into fewer lines, so its height is smaller than at the
    // current width.
    EXPECT_EQ(box.documentHeightFor(600) < box.documentHeight(), true);

    // Inside a page it is placed like any control, at its own size.
    RichView page;
    page.resize(700, 500);
    page.show();
    // Unparented until the page's layout places it in the viewport.
    auto *nested = new RichView;
    nested->resize(400, 30);
    page.document().insertControl(QStringLiteral("UserAnswer"), nested);
    page.format();
    EXPECT_EQ(nested->parentWidget(), page.viewport());
    // Placement keeps the nested view at its own 400 by 30 size.
    EXPECT_EQ(nested->size(), QSize(400, 30));
}

TEST(RichView, ArmedTableCellOpensAnEditorAndEndsIt)
{
    RichView view;
    view.resize(700, 400);
    view.show();
    // Read-only, yet a cell can still open an editor when the callback allows it.
    view.setReadOnly(true);
    TableItem *t = view.document().insertTable(4, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            t->setCellText(r, c, r == 2 && c == 2 ? QStringLiteral("未评分") : QStringLiteral("x"), 0, 0);
    view.format();
    std::vector<std::pair<int, int>> asked, ended;
    // Asked before any editor opens; only cell (2, 2) is allowed, so (1, 1) is refused.
    t->onCellEditing = [&](TableItem &, int row, int col, bool &allow) {
        asked.emplace_back(row, col);
        allow = row == 2 && col == 2;
    };
    t->onCellEndEdit = [&](TableItem &, int row, int col) { ended.emplace_back(row, col); };

    // Centres come from the layout's cell rects and are passed to click as viewport points.
    auto cellCentre = [&](int r, int c) { return view.layout().cellRect(0, r, c).center(); };
    click(view, cellCentre(1, 1));
    EXPECT_EQ(view.viewport()->findChild<QLineEdit *>(), nullptr) << "a refused cell opens nothing";
    click(view, cellCentre(2, 2));
    auto *edit = view.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    // The editor opens holding the cell's current text.
    EXPECT_EQ(edit->text(), QStringLiteral("未评分"));
    edit->setText(QStringLiteral("7.5"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return commits the edit: the cell takes the new text and the end callback fires once.
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(t->cellText(2, 2), QStringLiteral("7.5"));
    // Both clicks asked, in click order, including the refused one.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>> {{1, 1}, {2, 2}}));
    EXPECT_EQ(ended, (std::vector<std::pair<int, int>> {{2, 2}}));

    // Disarmed: clicks do nothing.
    t->onCellEditing = nullptr;
    click(view, cellCentre(2, 2));
    // Pumps events so an editor opened late would be found too.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.viewport()->findChild<QLineEdit *>(), nullptr);
}

TEST(RichView, ClickPlacesTheCaretAndReportsTheItem)
{
    RichView view;
    view.resize(600, 300);
    view.show();
    Document &doc = view.document();
    const QString letters = QStringLiteral("abcdem");
    doc.insertText(letters);
    doc.insertPicture(QStringLiteral("p"), QImage(40, 40, QImage::Format_RGB32));
    view.format();
    // -2 differs from -1, reported for a click on no item, and from every item index, so any
    // report changes it.
    int clicked = -2;
    QObject::connect(&view, &RichView::itemClicked, [&](int i) { clicked = i; });
    const QRect pic = view.itemViewportRect(1);
    click(view, pic.center());
    EXPECT_EQ(clicked, 1);

    // A click before the middle of a letter puts the caret before it, one after the middle
    // behind it; the middles come from the font the page measures with.
    const QFontMetricsF fm(doc.styles()->textStyle(doc.itemStyle(0)).font());
    // Half the advance of the first letter. lastMiddle is the midpoint between the advances of the
    // text without and with its last letter, i.e. the middle of that letter.
    const qreal firstMiddle = fm.horizontalAdvance(letters.left(1)) / 2;
    const qreal lastMiddle = (fm.horizontalAdvance(letters.chopped(1)) + fm.horizontalAdvance(letters)) / 2;
    // ceil minus one lands strictly left of the middle: a middle at 3.5 gives 3. floor plus one
    // lands strictly right: 40.5 gives 41.
    const int beforeFirstMiddle = int(std::ceil(firstMiddle)) - 1;
    const int afterLastMiddle = int(std::floor(lastMiddle)) + 1;
    // Both points must fall inside the text run for the caret checks to mean anything.
    ASSERT_GE(beforeFirstMiddle, 0);
    ASSERT_LT(afterLastMiddle, fm.horizontalAdvance(letters));
    const QRect text = view.itemViewportRect(0);
    click(view, QPoint(text.left() + beforeFirstMiddle, text.center().y()));
    EXPECT_EQ(clicked, 0);
    // Caret {item, offset}: offset 0 is before the first letter, 6 is after the last of the six.
    EXPECT_EQ(doc.caret(), (Caret {0, 0}));
    click(view, QPoint(text.left() + afterLastMiddle, text.center().y()));
    EXPECT_EQ(doc.caret(), (Caret {0, 6}));
    // Point (5, 250) lies below all content in a 300-high view, so no item is hit and -1 is
    // reported.
    click(view, QPoint(5, 250));
    EXPECT_EQ(clicked, -1);
}

TEST(RichView, ExternalDocumentKeepsItsWidgetsAfterTheView)
{
    Document doc;
    // QPointer turns null if the widget is deleted, so the later check tells deletion from
    // unparenting.
    QPointer<QWidget> w = choice();
    doc.insertControl(QStringLiteral("Choise"), w);
    {
        RichView view;
        view.resize(300, 200);
        view.setDocument(&doc);
        view.format();
        EXPECT_EQ(w->parentWidget(), view.viewport());
    }
    ASSERT_FALSE(w.isNull());
    // Destroying the view leaves the document's widget alive and unparented.
    EXPECT_EQ(w->parentWidget(), nullptr);
    // A document dying first leaves the view on its own document.
    RichView view;
    {
        Document shortLived;
        // shortLived is destroyed at the end of this block while the view still points at it.
        view.setDocument(&shortLived);
    }
    // The view falls back to its own empty document and stays usable.
    EXPECT_EQ(view.document().itemCount(), 0);
    view.document().insertText(QStringLiteral("ok"));
    EXPECT_GT(view.documentHeight(), 0);
}

TEST(RichView, QueriesInsideAnUpdateSeeTheCurrentItems)
{
    RichView view;
    view.resize(600, 300);
    view.show();
    fill(view.document(), 3);
    view.format();
    Document &doc = view.document();
    // The guard lives to the end of the test, so every query below runs inside the update.
    UpdateGuard guard(doc);
    doc.clear();
    doc.insertText(QStringLiteral("only"));
    // A paint now (an update may pump events) must neither show nor touch the old items.
    view.viewport()->repaint();
    EXPECT_EQ(view.layout().fragments().size(), 1u);
    EXPECT_FALSE(view.itemViewportRect(0).isNull());
    // Index 5 is past the single current item, so its rect is null.
    EXPECT_TRUE(view.itemViewportRect(5).isNull());
}

TEST(RichView, SelectionRepaintsWithoutANewLayout)
{
    RichView view;
    view.resize(600, 400);
    view.show();
    fill(view.document(), 3);
    view.format();
    // The layout's address shows whether a new layout was built.
    const Layout *before = &view.layout();
    const QImage plain = view.viewport()->grab().toImage();
    view.document().caretToStart();
    view.selectCurrentLine();
    QCoreApplication::processEvents();
    EXPECT_EQ(&view.layout(), before) << "the items stand where they stood";
    // The selection changes pixels without a new layout.
    EXPECT_NE(view.viewport()->grab().toImage(), plain) << "the selection is painted";
    view.document().clearSelection();
    QCoreApplication::processEvents();
    EXPECT_EQ(&view.layout(), before);
    EXPECT_EQ(view.viewport()->grab().toImage(), plain);

    // New margins and another document at the same revision still lay out anew.
    view.setMargins(30, 0, 0, 0);
    EXPECT_EQ(view.layout().margins().left(), 30);
    Document a, b;
    a.insertText(QStringLiteral("first"));
    b.insertText(QStringLiteral("second, longer"));
    // Equal revisions, so only the document switch can trigger the relayout.
    ASSERT_EQ(a.revision(), b.revision());
    view.setDocument(&a);
    const qreal firstWidth = view.layout().fragments().at(0).rect.width();
    view.setDocument(&b);
    // The longer text gives a wider first fragment, proving the layout was rebuilt.
    EXPECT_GT(view.layout().fragments().at(0).rect.width(), firstWidth);
    // a and b are declared after the view and so die first; the view lets go of them before that.
    view.setDocument(nullptr);
}
