// Pages the window builds from papers of both generations, compared with their item dumps.
//
// Set CORVELLO_UPDATE_GOLDEN=1 to rewrite the golden files after a deliberate change.

#include "tests/papers/PaperWindowFixture.h"

#include "client/data/CompressedXml.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/TestBaseObj.h"
#include "client/papermodel/TestQuestionBase.h"
#include "client/papers/PageStyles.h"
#include "platform/richcontrols/SimpleGraph.h"
#include "platform/richview/Dump.h"
#include "platform/richview/Item.h"
#include "platform/richview/RichView.h"

#include <QFile>
#include <QRegularExpression>

using namespace paper_test;

namespace {

// Hint labels and fill-in boxes take their size from the fonts installed: the dump keeps
// the width a paper gives a box and nothing font-made.
QString withoutFontSizes(QString dump)
{
    // The regexes are static so they are compiled once. For example, "name=hint 'hint' 40x18"
    // becomes "name=hint 'hint' font-sized", and "name=FillBlank 'FillBlank' 120x26" becomes
    // "name=FillBlank 'FillBlank' 120xfont", keeping the width the paper gave.
    static const QRegularExpression hint(QStringLiteral("(name=hint 'hint') \\d+x\\d+"));
    static const QRegularExpression blank(QStringLiteral("(name=FillBlank 'FillBlank' \\d+)x\\d+"));
    dump.replace(hint, QStringLiteral("\\1 font-sized"));
    dump.replace(blank, QStringLiteral("\\1xfont"));
    return dump;
}

// The dump is masked before both writing and comparing, so golden files never hold font-made
// sizes. Update mode writes and then compares against the fresh file.
void compareWithGolden(const QString &rawDump, const QString &name)
{
    const QString dump = withoutFontSizes(rawDump);
    const QString goldenFile = dataPath(name);
    if (qEnvironmentVariableIntValue("CORVELLO_UPDATE_GOLDEN") == 1) {
        QFile f(goldenFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(dump.toUtf8());
    }
    EXPECT_EQ(dump.toStdString(), readData(name).toStdString());
}

// Switches the second-format features on as the test windows do.
class SwitchedWindow : public TFrmPreviewBase {
public:
    // Each switch only ORs flags into FFeatures; the dzxy switch sets both the showing flag and
    // the tip flag.
    SwitchedWindow(bool dzxy, bool errorQues, bool hideAnswers)
    {
        if (dzxy)
            FFeatures |= PaperFeature::ShowDzxy | PaperFeature::InsertDzxyTip;
        if (errorQues)
            FFeatures |= PaperFeature::ShowErrorQues;
        if (hideAnswers)
            FFeatures |= PaperFeature::HideAnswerAnalysis;
    }
};

// The score table a comprehensive test puts before its title.
const rv::TableItem *transcriptTable(const rv::Document &doc)
{
    // The table is recognised only by its 4-row by 3-column shape, and the first such table wins.
    for (int i = 0; i < doc.itemCount(); ++i)
        if (const rv::TableItem *t = doc.itemTable(i); t && t->rowCount() == 4 && t->colCount() == 3)
            return t;
    return nullptr;
}

// Lists the tags of break items in page order. Untagged breaks, such as the solid one under the
// title, are skipped.
QStringList separatorTags(const rv::Document &doc)
{
    QStringList tags;
    for (int i = 0; i < doc.itemCount(); ++i)
        if (doc.itemKind(i) == rv::ItemKind::Break && !doc.itemTag(i).isEmpty())
            tags << doc.itemTag(i);
    return tags;
}

} // namespace

// A run's own font on the page's normal style: what the paper sets is taken, the rest kept.
TEST(PageStyles, OwnFontOfATextRun)
{
    rv::TextStyle normal;
    normal.fontName = QStringLiteral("微软雅黑");
    normal.size = 11;
    TxtFont own;
    own.ownFont = own.bold = own.underline = true;
    own.color = 16711680;
    own.size = 14;
    own.script = TxtScript::Subscript;
    // The run's font is applied on top of the normal style; fields the run does not set come from
    // the normal style.
    const rv::TextStyle s1 = TxtTextStyle(normal, own);
    EXPECT_TRUE(s1.bold && s1.underline && !s1.italic);
    EXPECT_EQ(s1.color, QColor(0, 0, 255)); // red in the low byte
    EXPECT_EQ(s1.size, 14);
    EXPECT_EQ(s1.fontName, QStringLiteral("微软雅黑"));
    EXPECT_EQ(s1.script, rv::ScriptPosition::Subscript);
    // A run with its own font never yields a standard style.
    EXPECT_FALSE(s1.standard);

    // An empty name given is taken; a size of 0 keeps the normal one; no own font, no change.
    TxtFont named = own;
    // The copy keeps the bold, underline, colour and script of the first run. It now names a font
    // but leaves the name empty, and its size is 0.
    named.italic = named.hasFontName = true;
    named.size = 0;
    const rv::TextStyle s2 = TxtTextStyle(normal, named);
    EXPECT_TRUE(s2.italic);
    EXPECT_EQ(s2.fontName, QString());
    EXPECT_EQ(s2.size, 11);
    // A default TxtFont has no own font, so the normal style comes back unchanged and standard.
    EXPECT_TRUE(TxtTextStyle(normal, TxtFont()).standard);
}

TEST_F(PaperWindowTest, FirstGenerationPage)
{
    TFrmPreviewBase *w = openKind(cstBaseTest,
        makePackage(QStringLiteral("f1"), 2, readData(QStringLiteral("paper-first.xml")), sampleMedia()), ctFirst, 2);
    // An empty error log means every element of the paper was shown; otherwise the log is printed.
    ASSERT_TRUE(dir.readFile(QStringLiteral("log/error.log")).isEmpty())
        << dir.readFile(QStringLiteral("log/error.log")).toStdString();
    compareWithGolden(rv::dumpItems(w->page()->document()), QStringLiteral("paper-first.dump"));
    EXPECT_TRUE(w->page()->isReadOnly());

    // Bookkeeping: one entry per question (the heading of a test column has none), and the
    // range of each encloses its own controls.
    EXPECT_EQ(w->typeEntries(), QStringList({"1-2", "2-3", "3-4", "4-5", "5-6", "8-7"}));
    const rv::Document &doc = w->page()->document();
    const QStringList controls = {"Choise", "FillBlank", "jgChoise", "SimGraph", "UserAnswer", "Choise"};
    for (int k = 0; k < w->typeEntries().size(); ++k) {
        // A question's items run from the item after its begin entry to its end entry. The item
        // right after the end is its separator, whose tag is the part of the type entry after the
        // dash, such as "7" for "8-7".
        const int first = w->testBeginEntries()[k].toInt() + 1;
        const int last = w->testEndEntries()[k].toInt();
        bool found = false;
        for (QWidget *c : doc.controlsBetween(first, last))
            found = found || c->objectName() == controls[k];
        EXPECT_TRUE(found) << k;
        EXPECT_EQ(doc.itemKind(last + 1), rv::ItemKind::Break);
        EXPECT_EQ(doc.itemTag(last + 1), w->typeEntries()[k].section('-', 1));
    }
    // The window's current item takes its column and title from the package and the paper.
    EXPECT_EQ(w->currentItem().column, 2);
    EXPECT_EQ(w->currentItem().title, QStringLiteral("第一单元测试"));
}

TEST_F(PaperWindowTest, SecondGenerationPage)
{
    TFrmPreviewBase *w = openKind(cstCompreTest,
        makePackage(QStringLiteral("m1"), 5, readData(QStringLiteral("paper-second.xml")), sampleMedia()), ctSecond, 5);
    ASSERT_TRUE(dir.readFile(QStringLiteral("log/error.log")).isEmpty())
        << dir.readFile(QStringLiteral("log/error.log")).toStdString();
    const rv::Document &doc = w->page()->document();
    compareWithGolden(rv::dumpItems(doc), QStringLiteral("paper-second.dump"));
    // Separators carry the 0-based position; the heading of a test column has none.
    EXPECT_EQ(separatorTags(doc), QStringList({"1", "2", "3", "4", "5", "6"}));
    // HAlign 2 centres, and stays in force into the next question until another HAlign;
    // an HAlign outside the page's paragraph styles falls back to style 0.
    EXPECT_EQ(w->ParamNo, 0u);
    bool centred = false, outOfRange = false;
    for (int i = 0; i < doc.itemCount(); ++i) {
        // Each flag takes the paragraph style of the last item that holds its text.
        if (doc.itemText(i) == QStringLiteral("对"))
            centred = doc.itemParaStyle(i) == psCentered;
        if (doc.itemText(i) == QStringLiteral("水的化学式是"))
            outOfRange = doc.itemParaStyle(i) == psParagraph;
    }
    EXPECT_TRUE(centred);
    EXPECT_TRUE(outOfRange);
}

TEST_F(PaperWindowTest, FirstGenerationFilters)
{
    struct Case {
        const char *name;
        int column;
        TCswShowType kind;
        int errorQes;
        TIntSet wrong;
        QStringList tags;
        int mode = 0; // a new attempt, or 1 for the reviews
        bool transcript = false;
    };
    // Every view except the plain column shows all questions. The section heading, tagged "1" in
    // the plain column, has no separator in the others.
    const QStringList all = {"2", "3", "4", "5", "6", "7"};
    const Case cases[] = {
        {"plain column renders headings as questions", 1, cstYaoDian, -1, {}, {"1", "2", "3", "4", "5", "6", "7"}},
        {"remedy shows only the wrong set", 7, cstDuiZheng, -1, {3, 5, 300}, {"3", "5"}},
        {"remedy without wrong questions keeps the title", 7, cstDuiZheng, -1, {}, {}},
        {"one wrong question", 2, cstErrRecord, 4, {}, {"4"}, 1},
        {"comprehensive test", 5, cstCompreTest, -1, {}, all, 0, true},
        {"stored comprehensive test", 5, cstTestRecord, -1, {}, all, 1, true},
        {"one wrong question of a comprehensive test", 5, cstErrRecord, 4, {}, {"4"}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The column is set in the global, the window, the package and the paper itself, so all of
        // them agree for each case.
        g_CurColumn = quint8(c.column);
        TFrmPreviewBase *w = openKind(c.kind, {}, ctFirst, c.column);
        w->CswShowType = c.kind;
        w->PaperMode = c.mode;
        w->ErrorQesNo = c.errorQes;
        w->DuiZhengXiaYao.ErrorQesRec = c.wrong; // what the remedy window shows by
        w->CswMemery = std::make_unique<QByteArray>(makePackage(QStringLiteral("f1"), c.column,
            readData(QStringLiteral("paper-first.xml"))
                .replace("Colume=\"2\"", QStringLiteral("Colume=\"%1\"").arg(c.column).toUtf8()),
            sampleMedia()));
        w->ShowOldPaper(w->CswMemery.get(), c.wrong);
        EXPECT_EQ(separatorTags(w->page()->document()), c.tags);
        EXPECT_GT(w->page()->document().itemCount(), 1);
        bool tip = false;
        for (int i = 0; i < w->page()->document().itemCount(); ++i)
            tip = tip || w->page()->document().itemText(i).contains(QStringLiteral("中有些题目做错了"));
        // The wrong-question tip appears only in column 7 and only when the wrong set is not
        // empty.
        EXPECT_EQ(tip, c.column == 7 && !c.wrong.isEmpty());
        EXPECT_EQ(transcriptTable(w->page()->document()) != nullptr, c.transcript);
    }
}

TEST_F(PaperWindowTest, SecondGenerationSwitches)
{
    struct Case {
        const char *name;
        bool dzxy, errorQues, hide;
        QStringList tags;
        bool answersShown;
    };
    const Case cases[] = {
        {"remedy set", true, false, false, {"1", "6"}, true},
        {"one wrong question", false, true, false, {"4"}, true},
        {"answers hidden", false, false, true, {"1", "2", "3", "4", "5", "6"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *w = open(new SwitchedWindow(c.dzxy, c.errorQues, c.hide), {}, ctSecond, 7);
        // The same wrong set and wrong number are given in every case; the switches alone decide
        // which of them, if any, filters the page.
        w->DuiZhengXiaYao.ErrorQesRec = {11, 16, 400};
        w->ErrorQesNo = 14;
        // The paper is moved to column 7, the one the window is opened for.
        QByteArray xml = readData(QStringLiteral("paper-second.xml")).replace("Colume=\"5\"", "Colume=\"7\"");
        QByteArray package = makePackage(QStringLiteral("m1"), 7, xml, sampleMedia());
        w->ShowNewPaper(&package, {});
        const rv::Document &doc = w->page()->document();
        EXPECT_EQ(separatorTags(doc), c.tags);
        bool answers = false, tip = false;
        for (int i = 0; i < doc.itemCount(); ++i) {
            answers = answers || doc.itemText(i) == QStringLiteral("参考答案：");
            tip = tip || doc.itemText(i).contains(QStringLiteral("中有些题目做错了"));
        }
        EXPECT_EQ(answers, c.answersShown);
        EXPECT_EQ(tip, c.dzxy);
    }
}

TEST_F(PaperWindowTest, BrokenPapersLeaveAnEmptyReadOnlyPage)
{
    const char *broken[] = {
        R"(<paper grade="1" subject="2" category="1" Colume="1" Title="t"><q id="1" type="1" level="1" difficulty="1" import="1"><Choise/><txt StyleNo="2" color="red" size="9">x</txt></q></paper>)",
        R"(<paper grade="1" subject="2" category="1" Colume="1"><q id="1"><img ImgWidth="4" ImgHeight="4">missing.png</img></q></paper>)",
        R"(<paper grade="1" subject="2" category="1" Colume="1"><q id="1"><img>../../etc/passwd</img></q></paper>)",
        R"(<paper grade="one" subject="2" category="1" Colume="1"/>)",
        R"(<paper><q></paper>)",
        R"(<paper grade="1" subject="2" category="1" Colume="1"><q id="x" type="1"/></paper>)",
    };
    for (const char *xml : broken) {
        TFrmPreviewBase *w = openKind(cstYaoDian, makePackage(QStringLiteral("b"), 1, QByteArray(xml)), ctFirst, 1);
        EXPECT_TRUE(w->page()->document().isEmpty()) << xml;
        EXPECT_TRUE(w->page()->isReadOnly());
    }
    EXPECT_EQ(dir.readFile(QStringLiteral("log/error.log")).count("ShowOldPaper"), 6);

    // An empty paper and a damaged package show nothing either.
    TFrmPreviewBase *empty = openKind(cstYaoDian, makePackage(QStringLiteral("e"), 1, QByteArray()), ctFirst, 1);
    EXPECT_TRUE(empty->page()->document().isEmpty());
    TFrmPreviewBase *damaged = openKind(cstYaoDian, QByteArray("not a package"), ctSecond, 1);
    EXPECT_TRUE(damaged->page()->document().isEmpty());
}

TEST_F(PaperWindowTest, WeeklyFile)
{
    pugi::xml_document week;
    ASSERT_TRUE(week.load_string(
        R"(<week><exercise ExciseIndex="3" type="2" level="1" difficulty="1" import="1">)"
        R"(<content subject="3" Colume="2" publishDate="2026-12-01" TestTime="2026-12-02 10:00:00" Title="卷"/>)"
        R"(<txt StyleNo="0">错题</txt><FillBlank width="50">x</FillBlank></exercise></week>)"));
    // The file's base name, "2026-49", is what the page shows as its first item.
    const QString file = dir.file(QStringLiteral("week/2026-49.xml"));
    QDir().mkpath(dir.file(QStringLiteral("week")));
    ASSERT_TRUE(SaveXmlCompressed(week, file));
    auto *w = open(new TFrmPreviewBase, {}, ctSecond, 0);
    w->ShowErrorListFile(file);
    const rv::Document &doc = w->page()->document();
    EXPECT_EQ(doc.itemText(0), QStringLiteral("2026-49"));
    EXPECT_EQ(separatorTags(doc), QStringList {"0"});
    // The weekly file yields one question, whose only control is its fill-in box.
    EXPECT_EQ(doc.controlsBetween(0, doc.itemCount() - 1).size(), 1u);

    // A damaged file shows nothing and stays where it is.
    const QByteArray damaged("\x20\x00\x00\x00not a zlib stream", 21);
    dir.writeFile(QStringLiteral("week/2026-49.xml"), damaged);
    w->ShowErrorListFile(file);
    // Showing a damaged file neither removes nor rewrites it.
    EXPECT_EQ(dir.readFile(QStringLiteral("week/2026-49.xml")), damaged);
}

namespace {

// The test windows' switches: question objects, information lines and written-answer boxes.
class AttemptWindow : public TFrmPreviewBase {
public:
    AttemptWindow()
        : TFrmPreviewBase(nullptr, PaperFeature::TestEvent | PaperFeature::InsertImport | PaperFeature::InsertZGQues)
    {
    }
    // The attempt object the window built for the opened paper, or null if none was built.
    TTestBaseObj *attempt() const { return FTestObj.get(); }
    TAnswerControls &controls() { return answers().controls(); }
};

} // namespace

TEST_F(PaperWindowTest, SecondGenerationAttemptCollectsControlsPerQuestion)
{
    // The user id is set before opening, and the attempt's test information is checked against it.
    g_CurUserId.set(QStringLiteral("student1"));
    auto *w = open(new AttemptWindow,
        makePackage(QStringLiteral("m1"), 5, readData(QStringLiteral("paper-second.xml")), sampleMedia()), ctSecond, 5);
    w->FCurCswFileName = QStringLiteral("csw\\student1\\1\\m1.mer");
    ASSERT_TRUE(dir.readFile(QStringLiteral("log/error.log")).isEmpty())
        << dir.readFile(QStringLiteral("log/error.log")).toStdString();
    TTestBaseObj *attempt = w->attempt();
    ASSERT_NE(attempt, nullptr);
    EXPECT_EQ(attempt->testInfo.UserId, QStringLiteral("student1"));
    EXPECT_EQ(attempt->testInfo.ColumnType, 5);
    EXPECT_EQ(attempt->testInfo.Title, QStringLiteral("综合测试"));
    // Choice, fill-in, true/false, written and composite; line matching has no object.
    ASSERT_EQ(attempt->quesObjs.size(), 5u);
    // A control that no longer exists shows as "gone", so it appears as a list mismatch rather
    // than a crash.
    auto names = [w](const TTestQuestionBase &q) {
        QStringList n;
        for (const auto &c : w->controls().of(q))
            n << (c ? c->objectName() : QStringLiteral("gone"));
        return n;
    };
    EXPECT_EQ(names(*attempt->quesObjs[0]), QStringList({"Choise", "Choise"}));
    EXPECT_EQ(names(*attempt->quesObjs[1]), QStringList({"FillBlank"}));
    EXPECT_EQ(names(*attempt->quesObjs[2]), QStringList({"jgChoise"}));
    EXPECT_EQ(names(*attempt->quesObjs[3]), QStringList({"UserAnswer"}));
    const TTestQuestionBase &composite = *attempt->quesObjs[4];
    // A composite question holds no controls itself; each of its children holds its own.
    EXPECT_TRUE(names(composite).isEmpty());
    ASSERT_EQ(composite.Child.size(), 2u);
    EXPECT_EQ(names(*composite.Child[0]), QStringList({"Choise", "Choise"}));
    EXPECT_EQ(names(*composite.Child[1]), QStringList({"FillBlank"}));
    // Each question's page position lies before its separator.
    const rv::Document &doc = w->page()->document();
    int previous = -1;
    // Questions appear in page order, each one's position lying right before its separator break.
    for (const auto &q : attempt->quesObjs) {
        EXPECT_GT(q->RVPos, previous);
        EXPECT_EQ(doc.itemKind(q->RVPos + 1), rv::ItemKind::Break);
        previous = q->RVPos;
    }
    // Information lines above each question and each composite child.
    int infoLines = 0;
    for (int i = 0; i < doc.itemCount(); ++i)
        infoLines += doc.itemText(i).startsWith(QStringLiteral("（难易度：")) ? 1 : 0;
    EXPECT_EQ(infoLines, 6);
}

TEST_F(PaperWindowTest, LineMatchingGraphsFollowTheirConnRuns)
{
    const char *xml = R"(<paper grade="9" subject="3" category="2" Colume="2" CourceID="c" Title="t">
<q id="1" type="4" level="1" difficulty="1" import="1" point="2" zkg="1"><Conn><txt StyleNo="0">a</txt><txt StyleNo="0">1</txt></Conn><txt StyleNo="0">x</txt><Conn><txt StyleNo="0">b</txt><txt StyleNo="0">2</txt><txt StyleNo="0">odd</txt></Conn><txt StyleNo="0">y</txt></q>
<q id="2" type="4" level="1" difficulty="1" import="1" point="2" zkg="1"><txt StyleNo="0">z</txt><Conn><txt StyleNo="0">c</txt><txt StyleNo="0">3</txt></Conn></q></paper>)";
    TFrmPreviewBase *w = openKind(cstBaseTest, makePackage(QStringLiteral("g"), 2, xml), ctFirst, 2);
    const rv::Document &doc = w->page()->document();
    std::vector<rc::SimpleGraph *> graphs;
    for (QWidget *c : doc.controlsBetween(0, doc.itemCount() - 1))
        if (auto *g = qobject_cast<rc::SimpleGraph *>(c))
            graphs.push_back(g);
    // Two runs separated by text give two graphs, the second holding the items of both (an
    // odd last item is dropped); a Conn that ends its question gives none.
    ASSERT_EQ(graphs.size(), 2u);
    EXPECT_EQ(graphs[0]->nodes().size(), 2u);
    EXPECT_EQ(graphs[1]->nodes().size(), 4u);
    // Four items in two columns make two rows: 2 * 40 + 20 = 100.
    EXPECT_EQ(graphs[1]->height(), 2 * 40 + 20);
    EXPECT_EQ(graphs[1]->findNodeByTag(3)->text, QStringLiteral("b"));
    EXPECT_EQ(graphs[1]->findNodeByTag(4)->text, QStringLiteral("2"));
    EXPECT_EQ(graphs[1]->findNodeByTag(1)->fillColor, rc::colorFromBgr(15251900));
}
