// The print preview and printing of a paper page, to a PDF file read back as pictures.

#include "client/papers/CswPrint.h"
#include "platform/richview/RichView.h"
#include "tests/support/FakeMessageBox.h"

#include <QDir>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A page of numbered lines with a nested page of the given width after the first line.
void fillPage(rv::RichView &page, int lines, int nestedWidth = 0)
{
    rv::Document &doc = page.document();
    doc.insertText(QStringLiteral("第 0 行 line"));
    if (nestedWidth > 0) {
        doc.insertParagraphBreak();
        auto *nested = new rv::RichView;
        // Only the width varies between tests, and the print scaling below depends on it. The
        // height stays at 120.
        nested->resize(nestedWidth, 120);
        rv::TextStyle red;
        red.color = Qt::red;
        red.size = 40;
        // The style index returned here is what gives the block of text its red 40-size look
        // inside the nested page.
        const int style = nested->document().styles()->addTextStyle(red);
        nested->document().insertText(QStringLiteral("████████████████████"), style);
        doc.insertControl(QStringLiteral("wide"), nested);
    }
    for (int n = 1; n < lines; ++n)
        doc.insertText(QStringLiteral("\n第 %1 行 line").arg(n));
    // Formatting runs once all content is in and before any print form is built on the page.
    page.format();
}

// The pages of a PDF file as PNG pictures, in order; empty when pdftoppm is missing.
QStringList pdfPages(const QString &pdf, const QString &folder)
{
    // pdftoppm is looked up on the PATH at each call. An empty result means the tool is missing.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty())
        return {};
    QProcess p;
    // The pages are rendered at 40 dpi to keep the pictures small. The "page" prefix names every
    // picture so the filter below finds only them.
    p.start(tool,
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), pdf, folder + QStringLiteral("/page")});
    // A failure returns a one-entry list rather than an empty one. The tests read an empty list as
    // "no PDF was printed", so a broken conversion cannot pass as a match for 0 sheets.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("pdftoppm failed")};
    QStringList pages;
    // Sorting by name keeps the pictures in page order as long as the page numbers have the same
    // width.
    for (const QString &name : QDir(folder).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name))
        pages << folder + QLatin1Char('/') + name;
    return pages;
}

// Every test in this fixture is skipped when pdftoppm is missing. Inside these tests, an empty
// list from print therefore means no PDF file was written.
class CswPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed; scripts/setup installs it";
    }

    // Prints through the form with the dialog's choice; the PDF's pages as pictures.
    QStringList print(TfrmCswPrint &form, TPrintMode mode, const TPrintChoice &choice, bool accept = true)
    {
        // Each job gets its own numbered file (out1.pdf, out2.pdf, ...). A form reused for several
        // prints thus never finds an earlier job's PDF at the exists check.
        const QString pdf = dir.filePath(QStringLiteral("out%1.pdf").arg(++jobs));
        form.printer().setOutputFormat(QPrinter::PdfFormat);
        form.printer().setOutputFileName(pdf);
        // This stands in for the print dialog. It records the page count it was offered and checks
        // that the form proposes pages 1 to that count. It then overwrites the whole choice and
        // accepts or cancels. `choice` and `accept` are captured by value; dialogPages is captured
        // through `this`.
        form.runPrintDialog = [&, choice, accept](QPrinter &, int pageCount, TPrintChoice &c) {
            dialogPages = pageCount;
            EXPECT_EQ(c.fromPage, 1);
            EXPECT_EQ(c.toPage, pageCount);
            c = choice;
            return accept;
        };
        form.PrintCsw(mode);
        // With no PDF written (cancelled, a selection, an empty page), the result is an empty
        // list, so the case counts as 0 sheets.
        if (!QFile::exists(pdf))
            return {};
        // Each job's pictures go into a fresh folder inside `dir`, so the listing never counts an
        // earlier job's pages. Auto-removal is off so the returned paths outlive this local
        // object; `dir` removes everything when the fixture ends.
        QTemporaryDir pictures(dir.filePath(QStringLiteral("pictures%1-XXXXXX").arg(jobs)));
        pictures.setAutoRemove(false);
        return pdfPages(pdf, pictures.path());
    }

    QTemporaryDir dir;
    int jobs = 0;
    // This stays 0 in a test whose print never reaches the dialog.
    int dialogPages = 0;
    testing_support::FakeMessageBox boxes;
};

// The cases set the scaling rules. Controls up to 800 wide get a null size, meaning no scaling.
// Wider ones shrink to 78%, rounded to the nearest pixel: 801×300 gives 624.78×234, which becomes
// 625×234, and 1024×1 gives 798.72×0.78, which becomes 799×1.
TEST(CswPrintScaling, WideNestedPagesPrintAt78Percent)
{
    const struct {
        QSize control;
        QSize printed;
    } cases[] = {
        {{800, 300}, {}},
        {{100, 50}, {}},
        {{801, 300}, {625, 234}},
        {{1000, 500}, {780, 390}},
        {{1024, 1}, {799, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmCswPrint::printedSize(c.control), c.printed) << c.control.width() << "x" << c.control.height();

    rv::RichView wide;
    wide.resize(801, 100);
    wide.document().insertText(QStringLiteral("x"));
    // A RichView 801 wide gives an image of 801×0.78 ≈ 625 by 100×0.78 = 78.
    EXPECT_EQ(TfrmCswPrint::RVPrint1PrintComponent(&wide).size(), QSize(625, 78));
    wide.resize(800, 100);
    EXPECT_TRUE(TfrmCswPrint::RVPrint1PrintComponent(&wide).isNull()) << "the standard image";
    QWidget plain;
    plain.resize(1200, 100);
    // A widget that is not a RichView gives a null image even at 1200 wide.
    EXPECT_TRUE(TfrmCswPrint::RVPrint1PrintComponent(&plain).isNull());
}

// A printer that cannot be opened says so, also in the direct print, whose form is never
// shown: the status alone would tell nobody.
TEST(CswPrintFailure, APrinterThatCannotBeOpenedSaysSo)
{
    // The output path points into a folder that does not exist, so the printer cannot be opened.
    // Both print modes must show the box and leave the status empty.
    testing_support::FakeMessageBox boxes;
    QTemporaryDir dir;
    rv::RichView page;
    fillPage(page, 3);
    for (const TPrintMode mode : {PMPrint, PMPreviewPrint}) {
        SCOPED_TRACE(int(mode));
        // The box is cleared for each mode so the expectation sees only the current mode's
        // messages.
        boxes.clear();
        TfrmCswPrint form(&page);
        form.printer().setOutputFormat(QPrinter::PdfFormat);
        form.printer().setOutputFileName(dir.filePath(QStringLiteral("no such folder/out.pdf")));
        form.runPrintDialog = [](QPrinter &, int, TPrintChoice &) { return true; };
        form.PrintCsw(mode);
        EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("请检查打印机是否正常!")});
        EXPECT_EQ(form.statusText(), QString());
    }
}

TEST_F(CswPrintTest, DirectPrintGivesEveryPageAndCloses)
{
    rv::RichView page;
    // The 900-wide nested page is over the 800 limit, so it goes through the scaled path while 150
    // lines fill several pages.
    fillPage(page, 150, 900);
    TfrmCswPrint form(&page);
    QStringList statuses;
    QObject::connect(form.StatusBar1, &QStatusBar::messageChanged, [&](const QString &s) { statuses << s; });

    const QStringList pages = print(form, PMPrint, {});
    ASSERT_GE(dialogPages, 3);
    // The empty choice prints every page the dialog was offered, one picture per page.
    EXPECT_EQ(pages.size(), dialogPages);
    EXPECT_EQ(form.statusText(), QStringLiteral("打印完成!"));
    EXPECT_FALSE(form.isVisible());
    ASSERT_FALSE(statuses.isEmpty());
    // Statuses are recorded in the order they appear. Repagination must come first, and the count
    // and last-page messages must use the dialog's page count.
    EXPECT_EQ(statuses.first(), QStringLiteral("Repaginating..."));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Repaginating (%1)").arg(dialogPages)));
    EXPECT_TRUE(statuses.contains(QStringLiteral("开始打印...")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("正在打印第 (%1) 页").arg(dialogPages)));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(CswPrintTest, RangesCopiesAndCollation)
{
    rv::RichView page;
    fillPage(page, 150);
    // One form serves all cases. print gives each case its own PDF and picture folder, so sheet
    // counts do not add up across cases.
    TfrmCswPrint form(&page);
    const struct {
        const char *what;
        TPrintChoice choice;
        bool accept;
        int sheets;
    } cases[] = {
        {"pages 2 to 3, twice, collated", {TPrintChoice::PageNumbers, 2, 3, 2, true}, true, 4},
        {"page 2, three times", {TPrintChoice::PageNumbers, 2, 2, 3, false}, true, 3},
        {"a selection prints nothing", {TPrintChoice::Selection, 1, 1, 1, false}, true, 0},
        {"a cancelled dialog prints nothing", {}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(print(form, PMPreviewPrint, c.choice, c.accept).size(), c.sheets);
    }
}

TEST_F(CswPrintTest, PreviewPagesThroughTheScrollBar)
{
    rv::RichView page;
    fillPage(page, 150);
    TfrmCswPrint form(&page);
    form.show();
    const int pages = form.pageCount();
    ASSERT_GE(pages, 3);
    // The scroll bar counts pages from 1, so its value is the page number shown in the status.
    EXPECT_EQ(form.ScrollBar1->minimum(), 1);
    EXPECT_EQ(form.ScrollBar1->maximum(), pages);
    EXPECT_EQ(form.statusText(), QStringLiteral("第 1 页，共 %1 页").arg(pages));
    form.ScrollBar1->setValue(3);
    EXPECT_EQ(form.previewPage(), 3);
    EXPECT_EQ(form.statusText(), QStringLiteral("第 3 页，共 %1 页").arg(pages));
    // The scroll bar runs down the right edge of Panel3 at the panel's full height.
    EXPECT_EQ(form.ScrollBar1->geometry().right(), form.Panel3->width() - 1);
    EXPECT_EQ(form.ScrollBar1->height(), form.Panel3->height());
    // The preview shows a white page on its grey ground.
    const QImage shot = form.RVPrintPreview1->grab().toImage();
    const QPoint centre = shot.rect().center();
    // Pixel (5,5) lies on the grey ground. A pixel 15 px above the bottom, at the centre, lies on
    // the white page.
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(QColor(shot.pixel(centre.x(), shot.height() - 15)), QColor(Qt::white));

    // Printing from the preview keeps it open.
    EXPECT_EQ(print(form, PMPreviewPrint, {}).size(), pages);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.statusText(), QStringLiteral("打印完成!"));
    form.close();
}

TEST_F(CswPrintTest, OnePageAndEmptyPages)
{
    rv::RichView one;
    // Three lines fit on one page, so the scroll bar range collapses to 1..1.
    fillPage(one, 3);
    TfrmCswPrint form(&one);
    form.show();
    EXPECT_EQ(form.ScrollBar1->minimum(), 1);
    EXPECT_EQ(form.ScrollBar1->maximum(), 1);
    EXPECT_EQ(form.statusText(), QStringLiteral("第 1 页，共 1 页"));
    form.close();

    rv::RichView empty;
    // The empty RichView is never filled or formatted. Printing it writes no PDF and never opens
    // the dialog.
    TfrmCswPrint nothing(&empty);
    EXPECT_TRUE(print(nothing, PMPrint, {}).isEmpty());
    EXPECT_EQ(dialogPages, 0) << "no dialog for an empty page";
}

} // namespace
