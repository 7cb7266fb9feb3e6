/*
 * Tests the paper XML layer: loading raw bytes into a pugixml document, then reading entries,
 * numbers, root attributes, question keys, type codes, option and line-matching content, knowledge
 * lists, text-run fonts, alignment and file lookup, plus the bounded integer set. Most tests load
 * a byte array or a fixture file with LoadPaperXml and hand nodes from PaperEntries or
 * Fragment::first to the readers. The tests that write the shared globals run under PaperGlobals,
 * which resets them around each test so no case sees values left by another.
 */
#include "client/papermodel/PaperXml.h"
#include "client/data/Global.h"
#include "client/papermodel/IntSet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failures for knowledge lists.
void PrintTo(const GistItem &g, std::ostream *os)
{
    *os << "{" << g.id << ", \"" << g.title.toStdString() << "\"}";
}

namespace {

// Reads a file from the data folder under the source tree named by CORVELLO_SOURCE_DIR. A file
// that cannot be opened yields an empty array, which LoadPaperXml reports as Empty, so a missing
// fixture fails the load assertion instead of crashing.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(CORVELLO_SOURCE_DIR "/tests/papermodel/data/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A document of one question element built from a fragment.
struct Fragment {
    // The <r> wrapper lets a fragment of several sibling elements parse as one document. The
    // status is stored but not checked here, so a test that depends on it must assert it itself.
    explicit Fragment(const char *xml) { status = LoadPaperXml(doc, QByteArray("<r>") + xml + "</r>"); }
    pugi::xml_node first() const { return doc.document_element().first_child(); }
    pugi::xml_document doc;
    PaperLoadStatus status;
};

class PaperGlobals : public ::testing::Test {
protected:
    // Resetting in both SetUp and TearDown keeps a test from reading values set by an earlier test
    // and from leaving its own values for later ones.
    void SetUp() override { resetGlobals(); }
    void TearDown() override { resetGlobals(); }
};

TEST(PaperXmlLoad, EmptyMalformedAndWhitespaceText)
{
    pugi::xml_document doc;
    QString error;
    // An empty array and unparseable text get different statuses, Empty and Malformed, and a
    // Malformed load fills the error text.
    EXPECT_EQ(LoadPaperXml(doc, QByteArray(), &error), PaperLoadStatus::Empty);
    EXPECT_EQ(LoadPaperXml(doc, "<paper><q></paper>", &error), PaperLoadStatus::Malformed);
    EXPECT_FALSE(error.isEmpty());
    // Blank-only input has no root element, so it counts as Malformed rather than Empty.
    EXPECT_EQ(LoadPaperXml(doc, "   ", &error), PaperLoadStatus::Malformed);

    // A run of blanks is page content and must survive parsing; text between elements does
    // not make entries.
    ASSERT_EQ(LoadPaperXml(doc, "<p>\n  <q><txt StyleNo=\"0\">  </txt><txt><![CDATA[a<b]]></txt></q>\n  <h/>\n</p>"),
        PaperLoadStatus::Ok);
    // Only element children of the root count as entries: <q> and <h/>. The whitespace text
    // between them is not counted, which gives 2.
    const auto entries = PaperEntries(doc);
    ASSERT_EQ(entries.size(), 2u);
    const auto runs = ElementChildren(entries[0]);
    ASSERT_EQ(runs.size(), 2u);
    // A whitespace-only run has to come back unchanged, so the parser must keep whitespace-only
    // text.
    EXPECT_EQ(XmlText(runs[0]), QStringLiteral("  "));
    EXPECT_EQ(XmlText(runs[1]), QStringLiteral("a<b"));
    EXPECT_EQ(XmlAttr(runs[1], "StyleNo"), QString()); // missing reads as empty
}

TEST(PaperXmlNumbers, IntegersAndDecimals)
{
    struct Case {
        const char *text;
        std::optional<qint32> value;
    };
    // The cases trace the accepted syntax. Leading blanks and a sign are allowed, but a trailing
    // blank is refused. "$" and "0x" both mark hexadecimal. Decimal stops at INT32_MAX, so
    // "2147483648" is refused. Fractions, fullwidth digits and a lone sign are refused.
    const Case cases[] = {
        {"12", 12},
        {"  -7", -7},
        {"+3", 3},
        {"$FF", 255},
        {"0x10", 16},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"１２", std::nullopt},
        // Colours of the system range are written in hexadecimal or as negative numbers.
        {"$FF000005", qint32(0xFF000005u)},
        {"-16777211", -16777211},
    };
    // The hexadecimal "$FF000005" exceeds INT32_MAX yet is accepted and lands as a negative qint32
    // bit pattern. The decimal 2147483648 is refused, so the range check depends on the base.
    for (const Case &c : cases)
        EXPECT_EQ(ParsePaperInteger(QString::fromUtf8(c.text)), c.value) << c.text;

    // Blanks are trimmed and exponent notation is read. A comma decimal separator, "inf" and an
    // empty string give no value.
    EXPECT_EQ(ParsePaperNumber(QStringLiteral(" 2.5 ")), 2.5);
    EXPECT_EQ(ParsePaperNumber(QStringLiteral("1e2")), 100.0);
    EXPECT_FALSE(ParsePaperNumber(QStringLiteral("1,5")));
    EXPECT_FALSE(ParsePaperNumber(QStringLiteral("inf")));
    EXPECT_FALSE(ParsePaperNumber(QString()));
}

TEST_F(PaperGlobals, RootAttributesOfBothGenerationsBecomeTheCurrentItem)
{
    struct Case {
        const char *file;
        qint32 grade;
        quint8 subject;
        qint32 version;
        quint8 column;
        const char *cource;
        const char *title;
    };
    // The two fixtures stand for the two file generations. Each must fill grade (kept in
    // g_UserInfo), subject, version, column, course id and title.
    const Case cases[] = {
        {"first.xml", 9, 3, 2, 2, "C0917", "第一单元测试"},
        {"second.xml", 7, 1, 5, 5, "M2001", "综合测试"},
    };
    for (const Case &c : cases) {
        pugi::xml_document doc;
        ASSERT_EQ(LoadPaperXml(doc, fixture(c.file)), PaperLoadStatus::Ok) << c.file;
        QString error;
        ASSERT_TRUE(LoadPaperRootGlobals(doc.document_element(), &error)) << error.toStdString();
        EXPECT_EQ(g_UserInfo.get().g_grade, c.grade);
        EXPECT_EQ(g_CurSubject.load(), c.subject);
        EXPECT_EQ(g_CurVersion.load(), c.version);
        EXPECT_EQ(g_CurColumn.load(), c.column);
        EXPECT_EQ(g_CurCourceID.get(), QString::fromUtf8(c.cource));
        EXPECT_EQ(g_CurTitle.get(), QString::fromUtf8(c.title));
    }
}

TEST_F(PaperGlobals, BadRootAttributeChangesNoGlobal)
{
    // Each case breaks exactly one attribute: non-numeric grade, empty subject, subject too big
    // for a byte, fractional category, or missing Colume.
    const char *bad[] = {
        R"(<p grade="x" subject="1" category="1" Colume="2"/>)", R"(<p grade="1" subject="" category="1" Colume="2"/>)",
        R"(<p grade="1" subject="300" category="1" Colume="2"/>)", // does not fit the byte
        R"(<p grade="1" subject="1" category="1.5" Colume="2"/>)",
        R"(<p grade="1" subject="1" category="1"/>)", // no Colume
    };
    for (const char *xml : bad) {
        // These markers are set before every call and must survive a refused root. That shows
        // every attribute is validated before any global is written.
        g_CurSubject = 42;
        g_CurTitle.set(QStringLiteral("kept"));
        pugi::xml_document doc;
        ASSERT_EQ(LoadPaperXml(doc, xml), PaperLoadStatus::Ok);
        QString error;
        EXPECT_FALSE(LoadPaperRootGlobals(doc.document_element(), &error)) << xml;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(g_CurSubject.load(), 42) << xml;
        EXPECT_EQ(g_CurTitle.get(), QStringLiteral("kept"));
    }
}

TEST(PaperXmlEntries, HeadingsKeysAndTypeCodes)
{
    pugi::xml_document doc;
    ASSERT_EQ(LoadPaperXml(doc, fixture("first.xml")), PaperLoadStatus::Ok);
    const auto entries = PaperEntries(doc);
    // first.xml holds six entries, and its first entry is a heading.
    ASSERT_EQ(entries.size(), 6u);
    // First-format ids equal the 1-based positions, headings counted.
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(QuestionKey(entries[i], ctFirst), QString::number(i + 1));
    EXPECT_TRUE(IsSectionHeading(entries[0]));
    EXPECT_FALSE(IsSectionHeading(entries[1]));

    // Type "0" alone does not make a heading, and being unrated alone does not either. The
    // fixture's heading and these two fragments show that both must hold.
    Fragment rated(R"(<q type="0" level="2" difficulty="-1" import="-1"/>)");
    EXPECT_FALSE(IsSectionHeading(rated.first())); // a type "0" with a rating is a question
    EXPECT_FALSE(IsUnratedEntry(rated.first()));
    Fragment unratedChoice(R"(<q type="1" level="-1" difficulty="-1" import="-1"/>)");
    EXPECT_TRUE(IsUnratedEntry(unratedChoice.first()));
    EXPECT_FALSE(IsSectionHeading(unratedChoice.first()));

    pugi::xml_document second;
    ASSERT_EQ(LoadPaperXml(second, fixture("second.xml")), PaperLoadStatus::Ok);
    // The second-format key is read from a source the first format does not use. Reading the same
    // entry as ctFirst therefore yields an empty string.
    EXPECT_EQ(QuestionKey(PaperEntries(second)[1], ctSecond), QStringLiteral("11"));
    EXPECT_EQ(QuestionKey(PaperEntries(second)[1], ctFirst), QString());

    // Codes are matched as exact strings, so " 1" falls to Other. "5" and "6" share Written, and
    // "7" and an empty code are Other.
    const std::pair<const char *, PaperTypeKind> codes[] = {
        {"0", PaperTypeKind::Heading},
        {"1", PaperTypeKind::Choice},
        {"2", PaperTypeKind::FillIn},
        {"3", PaperTypeKind::TrueFalse},
        {"4", PaperTypeKind::LineMatching},
        {"5", PaperTypeKind::Written},
        {"6", PaperTypeKind::Written},
        {"8", PaperTypeKind::Composite},
        {"7", PaperTypeKind::Other},
        {"", PaperTypeKind::Other},
        {" 1", PaperTypeKind::Other},
    };
    for (const auto &[code, kind] : codes)
        EXPECT_EQ(PaperTypeKindOf(QString::fromUtf8(code)), kind) << code;

    // Only a .MER extension, matched without regard to case and after a backslash path, selects
    // the second format. Any other extension, .zip included, gives the first.
    EXPECT_EQ(CswTypeOfFileName(QStringLiteral("a\\b.MER")), ctSecond);
    EXPECT_EQ(CswTypeOfFileName(QStringLiteral("b.csw")), ctFirst);
    EXPECT_EQ(CswTypeOfFileName(QStringLiteral("b.zip")), ctFirst);
}

TEST(PaperXmlEntries, SubExerciseAttributes)
{
    pugi::xml_document doc;
    ASSERT_EQ(LoadPaperXml(doc, fixture("second.xml")), PaperLoadStatus::Ok);
    const auto subs = ChildrenNamed(PaperEntries(doc)[2], "SubExercise");
    ASSERT_EQ(subs.size(), 2u);
    // Both spellings, testtype and testType, are kept as separate fields.
    const SubExerciseAttrs a = ReadSubExerciseAttrs(subs[1]);
    EXPECT_EQ(a.id, QStringLiteral("2"));
    EXPECT_EQ(a.exciseIndex, QStringLiteral("12"));
    EXPECT_EQ(a.testtype, QStringLiteral("2"));
    EXPECT_EQ(a.testType, QStringLiteral("2"));
    EXPECT_EQ(a.subDifficulty, QStringLiteral("2"));
    EXPECT_EQ(a.subPoint, QStringLiteral("3"));
    EXPECT_EQ(PaperElementOf(subs[1].first_child()), PaperElement::FillBlank);
}

TEST(PaperXmlContent, OptionLettersAndRightOptions)
{
    // Button numbers 1 to 6 map to A to F. Any other number, including 0 and negatives, maps to
    // "*".
    const QStringList letters = {"A", "B", "C", "D", "E", "F", "*", "*"};
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(OptionLetterOf(k), letters[k - 1]);
    EXPECT_EQ(OptionLetterOf(0), QStringLiteral("*"));
    EXPECT_EQ(OptionLetterOf(-3), QStringLiteral("*"));

    // Choise elements are counted by their own position, and the <txt> is skipped. Only
    // Checked="1" counts, so "true" is ignored. The checked positions 1, 3 and 7 give A, C and
    // "*".
    Fragment q(R"(<q><Choise Checked="1"/><txt/><Choise/><Choise Checked="1"/><Choise Checked="true"/>)"
               R"(<Choise/><Choise/><Choise Checked="1"/></q>)");
    EXPECT_EQ(RightOptionLetters(q.first()), QStringLiteral("AC*"));

    // One option group per sub-question; buttons past the last group are skipped.
    const QVector<int> groups = {2, 3};
    // Buttons run through the groups in order. With sizes {2, 3}, buttons 1–2 fall in group 1 and
    // buttons 3–5 in group 2 at slots 1–3. Button 6 is past the end, and 0 or below is no slot.
    const std::pair<int, std::optional<OptionSlot>> expectedSlots[] = {
        {1, OptionSlot {1, 1}},
        {2, OptionSlot {1, 2}},
        {3, OptionSlot {2, 1}},
        {5, OptionSlot {2, 3}},
        {6, std::nullopt},
        {0, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto &[button, slot] : expectedSlots)
        EXPECT_EQ(OptionSlotOf(groups, button), slot) << button;
    EXPECT_FALSE(OptionSlotOf({}, 1));
    pugi::xml_document paper;
    ASSERT_EQ(LoadPaperXml(paper, fixture("second.xml")), PaperLoadStatus::Ok);
    // The group sizes count Choise elements per SubExercise of entry 2. Its second sub-question
    // has none, which gives {2, 0}.
    const QVector<int> sizes = ChoiseGroupSizes(PaperEntries(paper)[2]);
    EXPECT_EQ(sizes, QVector<int>({2, 0}));
    EXPECT_EQ(OptionSlotOf(sizes, 3), (OptionSlot {2, 1}));
    EXPECT_FALSE(OptionSlotOf(sizes, 4));

    // Only state="1" gives the first answer text. State "0" and a missing state both give the
    // second.
    Fragment jg(R"(<q><jgChoise state="1"/><jgChoise state="0"/><jgChoise/></q>)");
    const auto items = ChildrenNamed(jg.first(), "jgChoise");
    EXPECT_EQ(JgChoiseAnswer(items[0]), QStringLiteral("对"));
    EXPECT_EQ(JgChoiseAnswer(items[1]), QStringLiteral("错"));
    EXPECT_EQ(JgChoiseAnswer(items[2]), QStringLiteral("错"));

    // Alternatives are split on "_" after the outer blanks are trimmed. A trailing "_" adds an
    // empty alternative.
    EXPECT_EQ(FillBlankAlternatives(QStringLiteral(" 二_两 ")), QStringList({"二", "两"}));
    EXPECT_EQ(FillBlankAlternatives(QStringLiteral("牛顿")), QStringList({"牛顿"}));
    EXPECT_EQ(FillBlankAlternatives(QStringLiteral("a_")), QStringList({"a", ""}));

    // Surrounding blanks and line breaks are ignored when matching the signature, but added
    // punctuation makes it no match.
    EXPECT_TRUE(IsEditorialSignature(QStringLiteral("  澜岫学苑编审部\r\n")));
    EXPECT_FALSE(IsEditorialSignature(QStringLiteral("澜岫学苑编审部。")));
}

TEST(PaperXmlContent, LineMatchingItemsLabelsAndPairs)
{
    pugi::xml_document doc;
    ASSERT_EQ(LoadPaperXml(doc, fixture("first.xml")), PaperLoadStatus::Ok);
    const pugi::xml_node q = PaperEntries(doc)[4];
    // Blank items are dropped, ideographic spaces removed; five items make two whole pairs.
    const QStringList items = ConnItemsOfQuestion(q);
    // The pair count is the item count halved and rounded down: 5 items give 2. The spare text
    // prefixes each item with its label and "-" and joins them with "=".
    EXPECT_EQ(items, QStringList({"苹果", "apple", "香蕉", "banana", "多余"}));
    EXPECT_EQ(ConnPairCount(items), 2);
    EXPECT_EQ(ConnSpareText(items.mid(0, 4)), QStringLiteral("a-苹果=1-apple=b-香蕉=2-banana"));

    // Labels alternate between letters for odd positions and numbers for even ones. So n = 20
    // gives "10", and n = 0 gives an empty label.
    const QStringList labels = {"a", "1", "b", "2", "c", "3"};
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(ConnItemLabel(n), labels[n - 1]);
    EXPECT_EQ(ConnItemLabel(20), QStringLiteral("10"));
    EXPECT_EQ(ConnItemLabel(0), QString());

    EXPECT_EQ(LinePairString(q), QStringLiteral("a1b2"));
    // Pairs are cut two characters at a time, and a trailing odd character is dropped.
    EXPECT_EQ(SplitLinePairs(QStringLiteral("a1b3c2")), QStringList({"a1", "b3", "c2"}));
    EXPECT_EQ(SplitLinePairs(QStringLiteral("a1b")), QStringList({"a1"}));

    // Items of two Conn elements are read in order.
    Fragment two(R"(<q><Conn><txt>x</txt></Conn><txt>mid</txt><Conn><txt>y</txt></Conn></q>)");
    // Text between the Conn elements is not an item.
    EXPECT_EQ(ConnItemsOfQuestion(two.first()), QStringList({"x", "y"}));
}

TEST(PaperXmlContent, GistLists)
{
    struct Case {
        const char *gist;
        TCswType format;
        QVector<GistItem> expected;
    };
    // Each item is a five-character id, a blank and its title. Items are separated by commas or
    // line breaks, and empty lines are skipped. An id field that is not a number reads as 0 while
    // the title is still taken.
    const Case cases[] = {
        {"00012 有理数 的 加法,00013 绝对值", ctFirst, {{12, "有理数 的 加法"}, {13, "绝对值"}}},
        {"00101 a b\r\n\r\n00102 c", ctSecond, {{101, "a b"}, {102, "c"}}},
        {"\r\n00001 x,\r\n00002 y", ctFirst, {{1, "x"}, {2, "y"}}}, // line breaks separate too
        {" 00001 x", ctFirst, {{0, " x"}}}, // a leading blank is read as part of the item
        {"00001 x,", ctFirst, {{1, "x"}, {0, ""}}}, // a final "," adds an empty item
        {"\"00003 p,q\",00004 r", ctFirst, {{3, "p,q"}, {4, "r"}}}, // quoted item keeps its comma
        {"abcde title", ctFirst, {{0, "title"}}}, // id not a number
        {"", ctFirst, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseGist(QString::fromUtf8(c.gist), c.format), c.expected) << c.gist;

    // Line breaks written into the attribute itself separate items too.
    Fragment q("<q gist=\"00001 a b\r\n00002 c\"><txt>x\r\ny</txt></q>");
    // The loader keeps CR LF as written, both in attribute values and in text, instead of
    // normalising line ends.
    EXPECT_EQ(ParseGist(XmlAttr(q.first(), "gist"), ctFirst), (QVector<GistItem> {{1, "a b"}, {2, "c"}}));
    EXPECT_EQ(XmlText(q.first().first_child()), QStringLiteral("x\r\ny"));

    EXPECT_EQ(SplitCommaText(QStringLiteral("a,,b")), QStringList({"a", "", "b"}));
    // As in the gist lists, quotes group an item. A doubled quote inside them stands for one
    // quote.
    EXPECT_EQ(SplitCommaText(QStringLiteral("\"a\"\"b\"c")), QStringList({"a\"b", "c"}));
}

TEST(PaperXmlContent, TextRunFonts)
{
    // StyleNo "0" ignores its font attributes, even broken ones.
    Fragment plain(R"(<txt StyleNo="0" bold="1" color="zz" size="x">a</txt>)");
    const auto f0 = ReadTxtFont(plain.first(), ctFirst);
    ASSERT_TRUE(f0);
    EXPECT_FALSE(f0->ownFont);

    Fragment own(
        R"(<txt StyleNo="3" bold="1" underline="1" Italic="1" color="16711680" size="14" FontName="宋体" ScriptType="2">x</txt>)");
    const auto first = ReadTxtFont(own.first(), ctFirst);
    const auto second = ReadTxtFont(own.first(), ctSecond);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->italic); // Italic and FontName belong to the second format
    EXPECT_FALSE(first->hasFontName);
    EXPECT_TRUE(second->italic);
    EXPECT_EQ(second->fontName, QStringLiteral("宋体"));

    EXPECT_TRUE(first->ownFont && first->bold && first->underline);
    EXPECT_EQ(first->color, 16711680u); // red in the low byte
    EXPECT_EQ(first->size, 14);
    EXPECT_EQ(first->script, TxtScript::Subscript);

    // The second format takes the font name unchanged, even when it is empty.
    Fragment noName(R"(<txt StyleNo="1" color="0" size="9">x</txt>)");
    // In the second format, hasFontName is set even when the name is absent and empty. The first
    // format never sets it.
    const auto unnamed = ReadTxtFont(noName.first(), ctSecond);
    ASSERT_TRUE(unnamed);
    EXPECT_TRUE(unnamed->hasFontName);
    EXPECT_EQ(unnamed->fontName, QString());
    EXPECT_FALSE(ReadTxtFont(noName.first(), ctFirst)->hasFontName);

    // A size the font cannot take is refused as no size: the run keeps the normal size.
    for (const char *noSize :
        {R"(<txt StyleNo="1" color="0" size="0">x</txt>)", R"(<txt StyleNo="1" color="0" size="-3">x</txt>)"}) {
        Fragment f(noSize);
        const auto font = ReadTxtFont(f.first(), ctFirst);
        ASSERT_TRUE(font) << noSize;
        EXPECT_EQ(font->size, 0) << noSize;
    }

    // A non-numeric colour, an empty size and a fractional size each fail and fill the error. The
    // third case has no StyleNo, so a missing StyleNo still reads the font attributes.
    for (const char *bad : {R"(<txt StyleNo="1" color="red" size="9"/>)", R"(<txt StyleNo="1" color="0" size=""/>)",
             R"(<txt color="0" size="9.5"/>)"}) {
        Fragment b(bad);
        QString error;
        EXPECT_FALSE(ReadTxtFont(b.first(), ctSecond, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PaperXmlContent, AlignmentSizesAndFiles)
{
    // Codes 1 and 2 swap places, while 0 and 4 pass through unchanged. A negative or non-numeric
    // code gives no style.
    EXPECT_EQ(HAlignParaStyle(QStringLiteral("0")), 0);
    EXPECT_EQ(HAlignParaStyle(QStringLiteral("1")), 2);
    EXPECT_EQ(HAlignParaStyle(QStringLiteral("2")), 1);
    EXPECT_EQ(HAlignParaStyle(QStringLiteral("4")), 4);
    EXPECT_FALSE(HAlignParaStyle(QStringLiteral("-1")));
    EXPECT_FALSE(HAlignParaStyle(QStringLiteral("centre")));

    Fragment img(R"(<img ImgWidth="40" ImgHeight="x">p.png</img>)");
    // Each size attribute is parsed on its own. The bad height becomes 0 while the width is kept.
    EXPECT_EQ(ReadSizeAttrs(img.first(), "ImgWidth", "ImgHeight"), QSize(40, 0));

    QTemporaryDir dir;
    // An empty file is created at Movie/M.swf so the lookup has a real target with different
    // letter case.
    QDir(dir.path()).mkpath(QStringLiteral("Movie"));
    QFile(dir.path() + QStringLiteral("/Movie/M.swf")).open(QIODevice::WriteOnly);
    // Found without regard to case, through "\" separators, with or without a trailing "\".
    EXPECT_EQ(PaperFilePath(dir.path() + QStringLiteral("\\"), QStringLiteral("movie\\m.swf")),
        dir.path() + QStringLiteral("/Movie/M.swf"));
    // Relative paths that climb out of the base, absolute paths, drive-letter paths and an empty
    // name all resolve to an empty string.
    for (const char *refused : {"..\\x.png", "/etc/passwd", "C:\\a.png", "a/../../b", ""})
        EXPECT_EQ(PaperFilePath(dir.path(), QString::fromUtf8(refused)), QString()) << refused;
}

TEST(IntSet, OutOfRangeNumbersAreNeverMembers)
{
    // 256 and -1 are dropped silently by the initializer list, which leaves only 1 and 255 and a
    // count of 2. insert reports the same refusal by returning false.
    TIntSet s {1, 255, 256, -1};
    EXPECT_EQ(s.count(), 2);
    EXPECT_TRUE(s.contains(255));
    EXPECT_FALSE(s.contains(256));
    EXPECT_FALSE(s.contains(-1));
    EXPECT_FALSE(s.insert(1000));
    EXPECT_FALSE(s.contains(1000));
    s.remove(1000); // harmless
    s.remove(1);
    EXPECT_FALSE(s.contains(1));
}

} // namespace
