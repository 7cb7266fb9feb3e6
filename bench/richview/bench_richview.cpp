// Layout and painting of a 100-question paper page, next to QTextDocument doing the same
// text, pictures and tables (choice buttons there are 22 x 22 inline images).
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_richview
#include "platform/richview/Layout.h"
#include "platform/richview/PagePainter.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QToolButton>

#include <benchmark/benchmark.h>

namespace {

constexpr int kQuestions = 100;
constexpr int kPageWidth = 944; // page column of a 1280-wide screen minus the margins
// Height of the slice image used for painting; a whole-page paint draws the page as ceil(height /
// 800) slices, so a 7 300 px page takes 10.
constexpr int kViewHeight = 800;

// Both builders use this same text so the two engines lay out identical content, mixing CJK and
// Latin runs in one paragraph.
QString questionText(int n)
{
    return QStringLiteral("%1. 阅读下面的材料，回答问题。Read the passage and answer the question: which of the "
                          "following statements about photosynthesis is correct? 下列说法中正确的是（　　）")
        .arg(n);
}

QString optionText(int k)
{
    // QChar('A' + k) turns k = 0..3 into letters A to D and the second argument repeats k, so k =
    // 2 gives "C. … option 2".
    return QStringLiteral("%1. 植物在光照下把二氧化碳和水合成有机物 option %2").arg(QChar('A' + k)).arg(k);
}

QImage picture()
{
    // One solid-colour 160 x 90 image is used by both builders, so neither engine pays for
    // decoding a picture.
    QImage img(160, 90, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(120, 160, 220));
    return img;
}

std::unique_ptr<rv::Document> buildRichPaper()
{
    // The guard stays alive until the function returns, so every insertion below happens inside
    // its scope.
    auto doc = std::make_unique<rv::Document>();
    rv::UpdateGuard guard(*doc);
    const QImage pic = picture();
    for (int n = 1; n <= kQuestions; ++n) {
        // The caret is moved to the end before each question, so the new text follows the previous
        // question's break and tag.
        doc->caretToEnd();
        doc->insertText(questionText(n));
        doc->insertParagraphBreak();
        for (int k = 0; k < 4; ++k) {
            // The 22 x 22 fixed size matches the inline button image that buildTextPaper uses in
            // place of a control.
            auto *b = new QToolButton;
            b->setFixedSize(22, 22);
            doc->insertControl(QStringLiteral("Choise"), b);
            doc->insertText(QStringLiteral("   ") + optionText(k) + QStringLiteral("      "));
        }
        // Every fifth question gets a picture in a paragraph of its own, which makes 20 pictures
        // for 100 questions.
        if (n % 5 == 0) {
            doc->insertParagraphBreak();
            doc->insertPicture(QString(), pic);
        }
        // Every tenth question gets a 4 x 3 table, which makes 10 tables; bestWidth 300 matches
        // the fixed 300 px table width on the QTextDocument side.
        if (n % 10 == 0) {
            rv::TableItem *t = doc->insertTable(4, 3);
            t->bestWidth = 300;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    t->setCellText(r, c, QStringLiteral("单元 %1-%2").arg(r).arg(c), 0, 0);
        }
        // A dotted grey break one pixel thick separates the questions, like the trailing
        // horizontal ruler in buildTextPaper.
        doc->insertBreak(1, QColor(128, 128, 128), rv::LineStyle::Dotted);
        // Tags the current item with the question number.
        doc->setItemTag(doc->currentItemNo(), QString::number(n));
    }
    return doc;
}

std::unique_ptr<QTextDocument> buildTextPaper()
{
    auto doc = std::make_unique<QTextDocument>();
    // A fixed 13 px Arial is set so text metrics do not depend on the platform's default font.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    doc->setDefaultFont(font);
    // The images are registered as resources under names, and the image formats below refer to
    // them by those names.
    doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic")), picture());
    QImage button(22, 22, QImage::Format_ARGB32_Premultiplied);
    button.fill(Qt::lightGray);
    doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("button")), button);
    QTextCursor c(doc.get());
    QTextImageFormat buttonFormat;
    buttonFormat.setName(QStringLiteral("button"));
    // AlignMiddle centres each button image on its text line, the way a control sits among the
    // option text.
    buttonFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    QTextImageFormat picFormat;
    picFormat.setName(QStringLiteral("pic"));
    QTextBlockFormat rule;
    rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, 1);
    for (int n = 1; n <= kQuestions; ++n) {
        c.insertText(questionText(n));
        c.insertBlock();
        for (int k = 0; k < 4; ++k) {
            c.insertImage(buttonFormat);
            c.insertText(QStringLiteral("   ") + optionText(k) + QStringLiteral("      "));
        }
        if (n % 5 == 0) {
            c.insertBlock();
            c.insertImage(picFormat);
        }
        if (n % 10 == 0) {
            QTextTableFormat tf;
            tf.setWidth(QTextLength(QTextLength::FixedLength, 300));
            QTextTable *t = c.insertTable(4, 3, tf);
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 3; ++col)
                    t->cellAt(r, col).firstCursorPosition().insertText(QStringLiteral("单元 %1-%2").arg(r).arg(col));
            // insertTable leaves the cursor in the first cell, so the cursor goes back to the end;
            // otherwise the following blocks would land inside the table.
            c.movePosition(QTextCursor::End);
        }
        // The block carrying the one-pixel trailing ruler separates this question from the next.
        c.insertBlock(rule);
        c.insertBlock();
    }
    // Setting the same width as the rich layout makes both engines wrap lines at 944 px.
    doc->setTextWidth(kPageWidth);
    return doc;
}

void BM_RichLayout(benchmark::State &state)
{
    auto doc = buildRichPaper();
    int height = 0;
    for (auto _ : state) {
        // A fresh Layout is built on every iteration, so each one measures a complete layout of
        // the whole document.
        rv::Layout layout(*doc, kPageWidth);
        height = layout.height();
        benchmark::DoNotOptimize(height);
    }
    // The last height and the item count are reported, so the two engines' page heights can be
    // compared next to their times.
    state.counters["height_px"] = height;
    state.counters["items"] = doc->itemCount();
}
BENCHMARK(BM_RichLayout)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentLayout(benchmark::State &state)
{
    auto doc = buildTextPaper();
    qreal height = 0;
    for (auto _ : state) {
        // Marking the whole range dirty makes the next documentSize call lay out the entire
        // document again, not reuse the cached layout.
        doc->markContentsDirty(0, doc->characterCount());
        height = doc->documentLayout()->documentSize().height();
        benchmark::DoNotOptimize(height);
    }
    state.counters["height_px"] = height;
}
BENCHMARK(BM_QTextDocumentLayout)->Unit(benchmark::kMillisecond);

void BM_RichPaintWholePage(benchmark::State &state)
{
    auto doc = buildRichPaper();
    // The layout is built once, outside the loop, so only painting is timed.
    rv::Layout layout(*doc, kPageWidth);
    QImage target(kPageWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Each slice shifts the painter up by y, so document row y lands on the image's top row,
        // and passes the clip rectangle in document coordinates.
        for (int y = 0; y < layout.height(); y += kViewHeight) {
            target.fill(Qt::white);
            // The painter is created inside the loop and ends at the end of each pass, before the
            // image is filled again.
            QPainter p(&target);
            p.translate(0, -y);
            layout.paint(p, QRect(0, y, kPageWidth, kViewHeight));
        }
    }
}
BENCHMARK(BM_RichPaintWholePage)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentPaintWholePage(benchmark::State &state)
{
    auto doc = buildTextPaper();
    // Reading the size once before timing also lays out the document, so the loop measures drawing
    // alone.
    const qreal height = doc->documentLayout()->documentSize().height();
    QImage target(kPageWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (int y = 0; y < height; y += kViewHeight) {
            target.fill(Qt::white);
            QPainter p(&target);
            p.translate(0, -y);
            doc->drawContents(&p, QRectF(0, y, kPageWidth, kViewHeight));
        }
    }
}
BENCHMARK(BM_QTextDocumentPaintWholePage)->Unit(benchmark::kMillisecond);

void BM_RichPaginate(benchmark::State &state)
{
    auto doc = buildRichPaper();
    int pages = 0;
    for (auto _ : state) {
        // A page of 794 x 1123 px with 40 px side margins and 60 px top and bottom margins; the
        // page count comes from this painter.
        rv::PagePainter painter(*doc, QSize(794, 1123), QMargins(40, 60, 40, 60));
        pages = painter.pageCount();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_RichPaginate)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentPaginate(benchmark::State &state)
{
    auto doc = buildTextPaper();
    int pages = 0;
    for (auto _ : state) {
        // The size subtracts the same margins that PagePainter gets, so both engines paginate a
        // 714 x 1003 content area.
        doc->setPageSize(QSizeF(794 - 80, 1123 - 120));
        doc->markContentsDirty(0, doc->characterCount());
        pages = doc->pageCount();
        benchmark::DoNotOptimize(pages);
    }
    // A page size of (-1, -1) puts the document back to unpaginated layout.
    doc->setPageSize(QSizeF(-1, -1));
    state.counters["pages"] = pages;
}
BENCHMARK(BM_QTextDocumentPaginate)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is the default only when the variable is unset; a platform chosen by the caller is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application must exist before any benchmark runs, because buildRichPaper creates
    // QToolButton widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Any argument the benchmark library does not recognise ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
