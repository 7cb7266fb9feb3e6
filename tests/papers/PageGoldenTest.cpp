// A page built from a small paper of each generation with the insertion routines, compared
// with its item dump. The builder follows the page rules closely enough to show that the
// reading helpers and the insertion routines fit together; it is not the renderer.
//
// Set CORVELLO_UPDATE_GOLDEN=1 to rewrite the golden files after a deliberate change.

#include "client/data/Global.h"
#include "client/widgets/RichInsert.h"
#include "client/papers/PaperXml.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/HintLabel.h"
#include "platform/richcontrols/PictureControl.h"
#include "platform/richcontrols/SimpleGraph.h"
#include "platform/richview/Dump.h"
#include "platform/richview/RichView.h"
#include "platform/winui/Fonts.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString dataPath(const QString &name)
{
    return QStringLiteral(CORVELLO_SOURCE_DIR "/tests/papers/data/") + name;
}

QByteArray readData(const QString &name)
{
    QFile f(dataPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fill-in boxes take their height, hint labels their whole size, from the font they show,
// which differs between machines. The dump writes those sizes as "(font)"; each is checked
// against the widget's own size hint instead.
QString withFontSizesChecked(const rv::Document &doc, const QString &dump)
{
    // The dump holds one line per item, and each line starts with the item's index and a space. An
    // item's line is found by that prefix, and the space keeps item 1 from matching the line of
    // item 12.
    QStringList lines = dump.split(QLatin1Char('\n'));
    for (int i = 0; i < doc.itemCount(); ++i) {
        const QWidget *w = doc.itemControl(i);
        const auto *item = doc.itemAs<rv::ControlItem>(i);
        const auto at = std::find_if(lines.begin(), lines.end(),
                                     [i](const QString &l) { return l.startsWith(QString::number(i) + QLatin1Char(' ')); });
        // Items with no control, items that are not control items, and items whose line is not in
        // the dump are left as they are.
        if (!w || !item || at == lines.end())
            continue;
        QString &line = *at;
        if (qobject_cast<const rc::FillBlankEdit *>(w)) {
            // Only the height is checked for a fill-in box, because its width comes from the
            // paper's width attribute and stays in the dump. For example, "120x26
            // rc::FillBlankEdit" becomes "120x(font) rc::FillBlankEdit".
            EXPECT_EQ(item->displaySize().height(), w->sizeHint().height()) << "item " << i;
            line.replace(QRegularExpression(QStringLiteral("x\\d+ rc::FillBlankEdit")), QStringLiteral("x(font) rc::FillBlankEdit"));
        } else if (qobject_cast<const rc::HintLabel *>(w)) {
            // A hint label is checked and masked in both dimensions. For example, "40x18
            // rc::HintLabel" becomes "(font) rc::HintLabel".
            EXPECT_EQ(item->displaySize(), w->sizeHint()) << "item " << i;
            line.replace(QRegularExpression(QStringLiteral("\\d+x\\d+ rc::HintLabel")), QStringLiteral("(font) rc::HintLabel"));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// The builder picks styles by number: paragraph and text style 1 for the title, 0 for questions
// and for runs without their own font. Reordering these calls therefore changes which style each
// item gets, and with it the golden dump.
rv::StyleSheetPtr pageStyles()
{
    auto s = std::make_shared<rv::StyleSheet>();
    // The sheet is emptied first so that the numbering starts with the styles added here.
    s->clear();
    auto text = [&](const char *name, const char *font, int size, bool bold = false) {
        rv::TextStyle t;
        t.name = QString::fromUtf8(name);
        t.fontName = QString::fromUtf8(font);
        t.size = size;
        t.bold = bold;
        s->addTextStyle(t);
    };
    text("Normal text", "微软雅黑", 11);
    text("Heading", "微软雅黑", 17);
    text("Subheading", "Lucida Sans Unicode", 10, true);
    text("Answer", "微软雅黑", 10);
    auto para = [&](const char *name, Qt::Alignment a, int indent) {
        rv::ParaStyle p;
        p.name = QString::fromUtf8(name);
        p.alignment = a;
        p.leftIndent = p.rightIndent = indent;
        s->addParaStyle(p);
    };
    para("Paragraph Style", Qt::AlignLeft, 20);
    para("Centered", Qt::AlignHCenter, 0);
    para("OtherInfoStyle", Qt::AlignRight, 0);
    return s;
}

// Rebuilds a paper page inside a given view by walking the paper's entries and calling the
// insertion routines one element at a time. In the second format the answer controls it inserts
// are also appended to `collected`.
class PageBuilder {
public:
    PageBuilder(rv::RichView &page, TCswType format, const QString &folder)
        : m_page(page), m_doc(page.document()), m_format(format), m_folder(folder)
    {
        for (int i = 0; i < 3; ++i) {
            QPixmap pm(32, 32);
            pm.fill(Qt::gray);
            // Only the first two passes add to the choice list, scaled to its 22x22 size, so it
            // holds two images while the true/false list holds three at 32x32.
            if (i < 2)
                m_choise.add(pm.scaled(22, 22));
            m_panDuan.add(pm);
        }
        QPixmap speaker(24, 20);
        speaker.fill(Qt::blue);
        m_speaker.setPicture(speaker);
        m_speaker.resize(24, 20);
    }

    // Returns false with error set as soon as any step fails, and returns true for an empty paper
    // or a finished page. The page is filled in this order: title line, solid break, then for each
    // entry its content, graph and dotted separator, and finally one space.
    bool build(const QByteArray &xml, QString &error)
    {
        pugi::xml_document doc;
        switch (LoadPaperXml(doc, xml, &error)) {
        // An empty paper leaves the document untouched and counts as success.
        case PaperLoadStatus::Empty: return true;
        case PaperLoadStatus::Malformed: return false;
        case PaperLoadStatus::Ok: break;
        }
        const pugi::xml_node root = doc.document_element();
        // g_CurColumn and g_CurTitle are read only after this call has succeeded.
        if (!LoadPaperRootGlobals(root, &error))
            return false;
        const bool test = IsTestColumn(g_CurColumn);
        m_doc.applyParaStyle(1);
        m_doc.insertText(g_CurTitle.get(), 1);
        m_doc.insertBreak(1, Qt::black);
        newParagraph(0);
        const auto entries = PaperEntries(doc);
        for (size_t k = 0; k < entries.size(); ++k) {
            const pugi::xml_node entry = entries[k];
            // In a test column a section heading is not a question. Its children are rendered
            // without their Enter elements, and it gets a new paragraph but no graph, separator or
            // tag.
            if (test && IsSectionHeading(entry)) {
                for (const pugi::xml_node &c : ElementChildren(entry))
                    if (PaperElementOf(c) != PaperElement::Enter && !render(c, error))
                        return false;
                newParagraph(0);
                continue;
            }
            const auto children = ElementChildren(entry);
            for (size_t i = 0; i < children.size(); ++i) {
                // In a test column only a leading Enter, at index 0, is dropped; later ones still
                // start paragraphs.
                if (test && i == 0 && PaperElementOf(children[i]) == PaperElement::Enter)
                    continue;
                if (!render(children[i], error))
                    return false;
                // A SubExercise is rendered, then its direct children. A SubExercise nested inside
                // it reaches render's default case and its own children are not walked.
                if (PaperElementOf(children[i]) == PaperElement::SubExercise)
                    for (const pugi::xml_node &c : ElementChildren(children[i]))
                        if (!render(c, error))
                            return false;
            }
            const QStringList items = ConnItemsOfQuestion(entry);
            // At most one graph per question, built from all of its connection items, and only
            // when they give at least one pair.
            if (ConnPairCount(items) > 0) {
                auto *graph = new rc::SimpleGraph(&m_page);
                graph->setObjectName(QStringLiteral("SimGraph"));
                graph->addTwoColumnRows(items);
                m_doc.insertControl(QStringLiteral("SimGraph"), graph);
            }
            const int sep = m_doc.insertBreak(1, rc::colorFromBgr(8421504), rv::LineStyle::Dotted);
            // The separator's tag is the question key in the first format and the 0-based entry
            // index otherwise. For example, the third entry of a second-format paper gets "2".
            m_doc.setItemTag(sep, m_format == ctFirst ? QuestionKey(entry, ctFirst) : QString::number(k));
            MoveCaretToEnd(m_page);
        }
        // The page ends with a style-0 text item after the last separator.
        m_doc.insertText(QStringLiteral(" "), 0);
        return true;
    }

    // Answer controls inserted in the second format, in page order. The first format leaves the
    // list empty.
    ControlList collected;

private:
    void newParagraph(int para)
    {
        m_doc.insertParagraphBreak();
        m_doc.applyParaStyle(para);
    }

    // Renders one paper element at the caret. Only a bad text font, a bad HAlign or a failed
    // picture insertion return false; elements not handled here are ignored and count as success.
    bool render(const pugi::xml_node &node, QString &error)
    {
        const QString text = XmlText(node);
        switch (PaperElementOf(node)) {
        case PaperElement::Txt: {
            // Editorial signatures are dropped only in the first format.
            if (m_format == ctFirst && IsEditorialSignature(text))
                return true;
            const std::optional<TxtFont> font = ReadTxtFont(node, m_format, &error);
            if (!font)
                return false;
            int style = 0;
            // A run with its own font gets a style derived from style 0, found or added in the
            // sheet, so identical fonts share one style. Every other run uses style 0.
            if (font->ownFont)
                style = m_doc.styles()->findOrAddTextStyle(TxtTextStyle(m_doc.styles()->textStyle(0), *font));
            m_doc.insertText(text, style);
            return true;
        }
        case PaperElement::Tab:
            m_doc.insertTab();
            return true;
        case PaperElement::Enter:
            // In the second format a new paragraph keeps the style of the last HAlign; in the
            // first it always returns to style 0.
            newParagraph(m_format == ctSecond ? m_paramNo : 0);
            return true;
        case PaperElement::HAlign: {
            const std::optional<int> para = HAlignParaStyle(text);
            if (!para) {
                error = QStringLiteral("bad HAlign");
                return false;
            }
            // m_paramNo is never reset between entries, so an HAlign stays in force into later
            // questions until another HAlign changes it.
            m_paramNo = *para;
            m_doc.applyParaStyle(m_paramNo);
            return true;
        }
        case PaperElement::Choise:
            // Only the second format's variants append to `collected`. The true/false button,
            // pictures and hints are never collected.
            if (m_format == ctSecond)
                InsertChoiseButtonEx(m_page, m_choise, 0, collected, {});
            else
                InsertChoiseButton(m_page, m_choise, 0, {});
            return true;
        case PaperElement::JgChoise:
            InsertJgChoiseButton(m_page, m_panDuan, 0, {});
            return true;
        case PaperElement::FillBlank: {
            // The box width is read from the width attribute, with 0 as the fallback.
            const int width = ParsePaperIntegerOr(XmlAttr(node, "width"), 0);
            if (m_format == ctSecond)
                InsertFillBlankEditEx(m_page, collected, QString(), width);
            else
                InsertFillBlankEdit(m_page, QString(), width);
            return true;
        }
        case PaperElement::Img: {
            const QSize size = ReadSizeAttrs(node, "ImgWidth", "ImgHeight");
            // The picture file is resolved against the paper's folder. Its failure is the one
            // insertion failure that stops build.
            return InsertPictureItem(m_page, PaperFilePath(m_folder, text), false, size.width(), size.height(), &error);
        }
        case PaperElement::Sound:
            InsertSoundImage(m_page, PaperFilePath(m_folder, text), m_speaker);
            return true;
        case PaperElement::Flash: {
            const QSize size = ReadSizeAttrs(node, "flvWidth", "flvHeight");
            InsertFlashControl(m_page, PaperFilePath(m_folder, text), size.width(), size.height(), {});
            return true;
        }
        case PaperElement::Hint:
            InsertHintLabel(m_page, text, XmlAttr(node, "ht").trimmed(), {});
            return true;
        default:
            return true;
        }
    }

    rv::RichView &m_page;
    rv::Document &m_doc;
    TCswType m_format;
    QString m_folder;
    rc::ImageList m_choise{QSize(22, 22)};
    rc::ImageList m_panDuan{QSize(32, 32)};
    rc::PictureControl m_speaker;
    int m_paramNo = 0;
};

// Parameterised by paper name. Each test gets a fresh program folder holding one picture, and a
// page that carries pageStyles().
class PageGolden : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        winui::installFontSubstitutes();
        // Globals are reset both before and after each test so that values loaded from one paper
        // cannot leak into the next.
        resetGlobals();
        QImage pic(12, 9, QImage::Format_RGB32);
        pic.fill(Qt::green);
        // The paper names "pic.png": found without regard to case.
        dir.writeFile(QStringLiteral("PreviewTemp/f1/.keep"), QByteArray());
        ASSERT_TRUE(pic.save(dir.file(QStringLiteral("PreviewTemp/f1/Pic.PNG")), "PNG"));
        page.document().setStyles(pageStyles());
    }
    void TearDown() override { resetGlobals(); }

    // The trailing slash lets paper file names be joined onto the folder directly.
    QString folder() const { return dir.file(QStringLiteral("PreviewTemp/f1")) + QLatin1Char('/'); }

    testing_support::TempProgramDir dir;
    rv::RichView page;
};

TEST_P(PageGolden, PageOfEachGeneration)
{
    const QString name = QString::fromUtf8(GetParam());
    // Any name other than "second" is built as the first format.
    const TCswType format = name == QLatin1String("second") ? ctSecond : ctFirst;
    PageBuilder builder(page, format, folder());
    const bool ok = BuildPageGuarded(page, QStringLiteral("ShowPaper"), [&](QString &error) {
        return builder.build(readData(name + QStringLiteral(".xml")), error);
    });
    // On failure the error log is printed so the cause of the broken build is visible.
    ASSERT_TRUE(ok) << dir.readFile(QStringLiteral("log/error.log")).toStdString();

    const QString dump = withFontSizesChecked(page.document(), rv::dumpItems(page.document()));
    const QString goldenFile = dataPath(name + QStringLiteral(".dump"));
    // Update mode writes the new dump and then compares against the file it just wrote, so the run
    // still passes.
    if (qEnvironmentVariableIntValue("CORVELLO_UPDATE_GOLDEN") == 1) {
        QFile f(goldenFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(dump.toUtf8());
    }
    EXPECT_EQ(dump.toStdString(), readData(name + QStringLiteral(".dump")).toStdString());

    if (format == ctSecond) {
        // The second format hands its answer controls to the caller in page order.
        ASSERT_EQ(builder.collected.size(), 5);
        QStringList names;
        for (const auto &w : builder.collected)
            names << w->objectName();
        EXPECT_EQ(names, QStringList({"Choise", "Choise", "Choise", "Choise", "FillBlank"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, PageGolden, ::testing::Values("first", "second"));

TEST_F(PageGolden, BrokenPapersLeaveAnEmptyReadOnlyPageAndALogRecord)
{
    const char *broken[] = {
        R"(<paper grade="1" subject="2" category="1" Colume="1" Title="t"><q id="1" type="1" level="1" difficulty="1" import="1"><Choise/><txt StyleNo="2" color="red" size="9">x</txt></q></paper>)",
        R"(<paper grade="1" subject="2" category="1" Colume="1"><q id="1"><img ImgWidth="4" ImgHeight="4">missing.png</img></q></paper>)",
        R"(<paper grade="1" subject="2" category="1" Colume="1"><q id="1"><img>../../etc/passwd</img></q></paper>)",
        R"(<paper grade="one" subject="2" category="1" Colume="1"/>)",
        R"(<paper><q></paper>)",
    };
    // Each paper is built on a fresh view so that leftovers from one failure cannot hide another.
    for (const char *xml : broken) {
        rv::RichView view;
        view.document().setStyles(pageStyles());
        PageBuilder builder(view, ctFirst, folder());
        EXPECT_FALSE(BuildPageGuarded(view, QStringLiteral("ShowPaper"),
                                      [&](QString &error) { return builder.build(QByteArray(xml), error); }))
            << xml;
        // A failed build leaves the document empty and the view read-only, whatever step it failed
        // at.
        EXPECT_TRUE(view.document().isEmpty()) << xml;
        EXPECT_TRUE(view.isReadOnly());
    }
    // One "ShowPaper" log record is written per broken paper.
    EXPECT_EQ(dir.readFile(QStringLiteral("log/error.log")).count("ShowPaper"), 5);

    // An empty paper shows nothing and is no failure.
    PageBuilder builder(page, ctFirst, folder());
    // An empty byte array loads as an empty paper, so build succeeds without inserting anything.
    EXPECT_TRUE(BuildPageGuarded(page, QStringLiteral("ShowPaper"), [&](QString &e) { return builder.build({}, e); }));
    EXPECT_TRUE(page.document().isEmpty());
}

} // namespace
