// Opening a stored paper of 100 questions with pictures in the paper window (unpack, read
// the XML, render the page with its answer controls, first paint), next to QTextBrowser
// showing the same questions' text and pictures from the same package (inflate it into
// memory with the package reader, build HTML, hand it the pictures as they are, first paint).
// Prints the median of several runs of each and their ratio. The window writes the package's
// files behind its page; how long after the first paint they are all on disk is printed too.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_paper [runs]

#include "client/data/Global.h"
#include "client/package/CswPackage.h"
#include "client/papermodel/PaperXml.h"
#include "client/papers/Factory.h"
#include "client/papers/PreviewBaseFrm.h"
#include "platform/base/ProgramDir.h"
#include "platform/compose/PackageReader.h"
#include "platform/compose/PackageWriter.h"
#include "platform/richview/RichView.h"
#include "platform/winui/Fonts.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One picture per question, so the package has kQuestions + 1 entries.
constexpr int kQuestions = 100;
constexpr double kTarget = 1.0;

// 240 × 135 PNGs, the size given in each img element. The hue steps by 37 so neighbouring pictures
// differ: picture 10 gets hue 370 % 360 = 10.
QByteArray picture(int n)
{
    QImage img(240, 135, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((n * 37) % 360, 90, 230));
    QPainter p(&img);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 239, 134);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("图 %1").arg(n));
    p.end();
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// Escaped, so the question text cannot break the XML.
QString txt(const QString &text)
{
    return QStringLiteral("<txt StyleNo=\"0\">%1</txt>").arg(text.toHtmlEscaped());
}

// A basic test: choice, fill-in, true/false and written questions, each with a picture.
QByteArray paperXml()
{
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<paper grade=\"9\" subject=\"3\" category=\"2\" Colume=\"2\" CourceID=\"B100\" "
                               "Title=\"一百题测验\">\n");
    for (int n = 1; n <= kQuestions; ++n) {
        // Multiples of 10 are type 5, other multiples of 3 are type 2, remaining multiples of 7
        // are type 3, and the rest are type 1. Over 1 to 100 that gives 10, 30, 9 and 51
        // questions; 14 and 98 are type 3, while 21 and 70 are not.
        const int type = n % 10 == 0 ? 5 : n % 3 == 0 ? 2 : n % 7 == 0 ? 3 : 1;
        x += QStringLiteral(
            "<q id=\"%1\" type=\"%2\" level=\"1\" difficulty=\"2\" import=\"1\" point=\"2\" zkg=\"%3\">")
                 .arg(n)
                 .arg(type)
                 .arg(type == 5 ? 2 : 1);
        x += txt(QStringLiteral("%1. 阅读下面的材料，回答问题。Read the passage and answer: which statement about "
                                "photosynthesis is correct? 下列说法中正确的是")
                     .arg(n));
        // pic\pN.png is the exact entry name that buildPackage stores for picture N.
        x += QStringLiteral("<enter/><img ImgWidth=\"240\" ImgHeight=\"135\">pic\\p%1.png</img><enter/>").arg(n);
        // Four choices, with the second (B) marked Checked.
        if (type == 1)
            for (int k = 0; k < 4; ++k)
                x += QStringLiteral("<Choise Checked=\"%1\"/>").arg(k == 1 ? 1 : 0)
                    + txt(QStringLiteral("%1. 植物在光照下把二氧化碳和水合成有机物").arg(QChar('A' + k)))
                    + QStringLiteral("<tab/>");
        else if (type == 2)
            x += txt(QStringLiteral("光合作用的产物是"))
                + QStringLiteral("<FillBlank width=\"120\">有机物_淀粉</FillBlank>");
        else if (type == 3)
            x += txt(QStringLiteral("植物只在白天呼吸。")) + QStringLiteral("<jgChoise state=\"0\"/>");
        else
            x += txt(QStringLiteral("简述光合作用的过程。"));
        x += QStringLiteral("<answer>%1</answer></q>\n").arg(txt(QStringLiteral("答案：B")));
    }
    x += QStringLiteral("</paper>\n");
    return x.toUtf8();
}

// The return values of the writer are not checked here; main only uses the bytes.
QByteArray buildPackage()
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    compose::PackageWriter w(out);
    TCswFileInfo info;
    info.cTitle = QStringLiteral("一百题测验");
    info.cGrade = 9;
    info.cSubject = 3;
    info.cColume = 2;
    info.cFileId = QStringLiteral("B100");
    w.writeHeader(info);
    w.beginBody(QStringLiteral("paper"), kQuestions + 1);
    w.addEntry(QStringLiteral("paper.xml"), paperXml());
    for (int n = 1; n <= kQuestions; ++n)
        w.addEntry(QStringLiteral("pic\\p%1.png").arg(n), picture(n));
    w.finish();
    return bytes;
}

// Nanoseconds summed over every paper-window open, the warm-up included; main divides by runs + 1.
struct Phases {
    qint64 create = 0, unpack = 0, render = 0, paint = 0, files = 0;
};
Phases g_phases;

qint64 openInPaperWindow(const QByteArray &package)
{
    QElapsedTimer t;
    t.start();
    // Set to 2, the same value the package gives as its column.
    g_CurColumn = 2;
    TFrmPreviewBase *w = TFactory::CreateTestForm(cstBaseTest, QString(), nullptr);
    // The package is handed over in memory, so the window unpacks it without reading a stored
    // file.
    w->CswMemery = std::make_unique<QByteArray>(package);
    // The phases split the time into creation, PreparePackage, show and the first grab; the
    // returned time ends at the grab.
    const qint64 created = t.nsecsElapsed();
    w->PreparePackage();
    const qint64 unpacked = t.nsecsElapsed();
    w->show();
    const qint64 rendered = t.nsecsElapsed();
    (void)w->grab();
    const qint64 ns = t.nsecsElapsed();
    (void)w->folderName(); // the files written behind the page
    // Measured after the returned time, so the wait for the files is reported apart and does not
    // count in the ratio.
    g_phases.files += t.nsecsElapsed() - ns;
    g_phases.create += created;
    g_phases.unpack += unpacked - created;
    g_phases.render += rendered - unpacked;
    g_phases.paint += ns - rendered;
    // Five items per question is the lowest count accepted; a smaller page only prints a warning,
    // and the time still counts.
    if (w->page()->document().itemCount() < kQuestions * 5)
        std::fprintf(stderr, "bench_paper: the page is incomplete (%d items)\n", w->page()->document().itemCount());
    w->PaperMode = 1; // a review closes without asking
    delete w;
    return ns;
}

qint64 openInTextBrowser(const QByteArray &package)
{
    QElapsedTimer t;
    t.start();
    // The buffer is opened read-only, so the const_cast only satisfies QBuffer's constructor.
    QBuffer in(const_cast<QByteArray *>(&package));
    in.open(QIODevice::ReadOnly);
    compose::PackageReader reader(in);
    TCswFileInfo info;
    reader.readHeader(info);
    reader.openBody();
    QByteArray xml;
    QHash<QString, QByteArray> pictures;
    for (int i = 0; i < reader.fileNum(); ++i) {
        QString name;
        qint64 size = 0;
        reader.nextEntry(name, size);
        QByteArray bytes;
        // The entry's pieces are gathered into a single array.
        reader.readContent([&](QByteArrayView piece) {
            bytes.append(piece);
            return true;
        });
        // The .xml entry is the paper. The others are kept under their entry names, the same text
        // as each img element's content, so the src values below find them.
        if (name.endsWith(QLatin1String(".xml")))
            xml = bytes;
        else
            pictures.insert(name, bytes);
    }
    reader.finish();
    pugi::xml_document doc;
    LoadPaperXml(doc, xml);
    QString html = QStringLiteral("<h2 align=\"center\">%1</h2><hr/>")
                       .arg(XmlAttr(doc.document_element(), "Title").toHtmlEscaped());
    // Only text, line breaks and pictures are carried over; choices, blanks and answers are left
    // out, as the header says.
    for (const pugi::xml_node &q : PaperEntries(doc)) {
        html += QStringLiteral("<p>");
        for (const pugi::xml_node &c : ElementChildren(q)) {
            switch (PaperElementOf(c)) {
            case PaperElement::Txt:
                html += XmlText(c).toHtmlEscaped();
                break;
            case PaperElement::Enter:
                html += QStringLiteral("</p><p>");
                break;
            case PaperElement::Img: {
                const QSize size = ReadSizeAttrs(c, "ImgWidth", "ImgHeight");
                html += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\"/>")
                            .arg(XmlText(c).toHtmlEscaped())
                            .arg(size.width())
                            .arg(size.height());
                break;
            }
            default:
                break;
            }
        }
        html += QStringLiteral("</p><hr/>");
    }
    QTextBrowser browser;
    browser.resize(1024, 800);
    // Decoded when the page first needs them, as from files.
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        browser.document()->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    // The pictures are registered before setHtml, so the page can find them when it first lays out
    // and paints.
    browser.setHtml(html);
    browser.show();
    (void)browser.grab();
    return t.nsecsElapsed();
}

// Takes a copy to sort. With an even count it returns the upper middle value: of four values,
// index 2.
double medianMs(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The first argument sets the run count, at least 1; without it there are 7 runs.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    winui::installFontSubstitutes();
    QTemporaryDir programDir;
    base::setProgramDir(programDir.path());
    const QByteArray package = buildPackage();
    std::vector<qint64> window, browser;
    openInPaperWindow(package); // warm the font and picture caches of both alike
    openInTextBrowser(package);
    // The two openings alternate, so a slow spell of the machine hits both alike.
    for (int i = 0; i < runs; ++i) {
        window.push_back(openInPaperWindow(package));
        browser.push_back(openInTextBrowser(package));
    }
    const double w = medianMs(window);
    const double b = medianMs(browser);
    QTextStream out(stdout);
    out << QStringLiteral("package: %1 questions, %2 pictures, %3 bytes; median of %4 runs\n")
               .arg(kQuestions)
               .arg(kQuestions)
               .arg(package.size())
               .arg(runs);
    out << QStringLiteral("paper window (unpack, read, render with controls, first paint): %1 ms\n").arg(w, 0, 'f', 1);
    out << QStringLiteral("QTextBrowser (inflate to memory, HTML, first paint):            %1 ms\n").arg(b, 0, 'f', 1);
    // The ratio of the medians, paper window over browser; at most kTarget holds.
    out << QStringLiteral("ratio: %1 (target: at most %2: %3)\n")
               .arg(w / b, 0, 'f', 2)
               .arg(kTarget, 0, 'f', 1)
               .arg(w / b <= kTarget ? QStringLiteral("holds") : QStringLiteral("missed"));
    // The warm-up open also added to g_phases, so the means divide by runs + 1.
    const double n = runs + 1;
    out << QStringLiteral("paper window phases (mean ms): window %1, unpack %2, render %3, first paint %4; "
                          "files on disk %5 after the first paint\n")
               .arg(g_phases.create / n / 1e6, 0, 'f', 1)
               .arg(g_phases.unpack / n / 1e6, 0, 'f', 1)
               .arg(g_phases.render / n / 1e6, 0, 'f', 1)
               .arg(g_phases.paint / n / 1e6, 0, 'f', 1)
               .arg(g_phases.files / n / 1e6, 0, 'f', 1);
    return 0;
}
