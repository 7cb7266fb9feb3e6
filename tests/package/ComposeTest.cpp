/*
 * Tests composePaper and Compose3, which build one paper package from a StruCsw record and a list
 * of question files found under the program folder. Each test writes question packages or bare XML
 * under kQcsw in a temporary program folder and composes into outFolder/outFile. It then reads the
 * result back with the package reader and checks the header, the unpacked resources and the paper
 * XML. Unpacking sets current-item globals such as g_CurFileId, so globals are reset before and
 * after each test. The refusal test checks that a failed compose leaves an existing output file
 * unchanged.
 */
#include "client/data/Global.h"
#include "client/package/CswPackage.h"
#include "client/package/CswPackageWriter.h"
#include "platform/compose/Compose3.h"
#include "tests/support/PackageBytes.h"
#include "tests/support/TempProgramDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace package_bytes;

namespace {

// Question paths in TAQuesInfo are given relative to the program folder with backslash separators,
// in this form.
const QString kQcsw = QStringLiteral("Paper\\u\\2\\20260301\\4711\\qcsw\\");

// The texts of one paper, alive for the call as the record requires.
struct PaperTexts {
    compose::ComposeText company {QStringLiteral("澜岫学苑")};
    compose::ComposeText created {QStringLiteral("2026-03-01 08:30:00")};
    compose::ComposeText author {QStringLiteral("王老师")};
    compose::ComposeText code {QStringLiteral("4711")};
    // Only title and fileId are set by the constructor, so tests can vary them; the other four
    // texts stay fixed.
    compose::ComposeText title;
    compose::ComposeText fileId;

    explicit PaperTexts(
        const QString &t = QStringLiteral("期中测试 & 复习"), const QString &id = QStringLiteral("4711"))
        : title(t), fileId(id)
    {
    }

    // column defaults to 5; the long-title test passes 2 to see that the record's column, not a
    // fixed value, reaches the header's cColume.
    StruCsw record(quint8 column = 5) const
    {
        StruCsw s;
        s.companyFlag1_size = s.createTime_size = s.createman_size = s.CoureID_size = s.Title_size = s.FileID_size = 4;
        s.companyFlag1 = company;
        s.createTime = created;
        s.createman = author;
        s.CoureID = code;
        s.Title = title;
        s.FileID = fileId;
        // grade 9, subject 2 and version 1 reappear in the header that is read back, and grade and
        // subject also reappear as attributes of the paper root.
        s.grade = 9;
        s.subject = 2;
        s.version = 1;
        s.column = column;
        s.questionNum = 3;
        return s;
    }
};

class ComposeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobals();
        // outFile lies inside outFolder under the program folder; the tests reopen it through the
        // forward-slash form of the same path.
        outFolder = program.path() + QStringLiteral("\\Paper\\u\\2\\20260301\\4711\\csw\\");
        outFile = outFolder + QStringLiteral("4711.csw");
    }
    void TearDown() override { resetGlobals(); }

    // Packs one question XML as entry q.xml, together with its resources, into a package at kQcsw
    // + name. ASSERT_TRUE in a void helper only returns from the helper, so the calling test still
    // goes on after a failure.
    void questionPackage(const QString &name, const QByteArray &xml, const QList<CswEntry> &resources)
    {
        QList<CswEntry> entries = {{QStringLiteral("q.xml"), xml, {}}};
        entries += resources;
        TCswFileInfo info = sampleInfo(QStringLiteral("q"));
        ASSERT_TRUE(WriteCswPackage(program.file(kQcsw + name), info, entries));
    }

    // Three question files: two packages that both use "Pic\a.png" for different pictures
    // and share one identical picture, and a bare XML file.
    TAQuesInfo threeQuestions()
    {
        // q1 carries a single-blank txt run, an img with size attributes, a gist attribute with an
        // XML-encoded CR LF, and the resources Pic\a.png and shared.mp3.
        questionPackage(QStringLiteral("q1.csw"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<exam>\n  <q id=\"9\" type=\"1\" level=\"3\" difficulty=\"2\" "
            "import=\"1\" point=\"1\" zkg=\"1\" gist=\"00012 一元 方程&#13;&#10;00013 函数\">\n"
            "    <txt StyleNo=\"0\"> </txt><img ImgWidth=\"10\" ImgHeight=\"10\">Pic\\a.png</img>"
            "<Choise Checked=\"1\"/><sound>shared.mp3</sound>\n  </q>\n</exam>\n",
            {{QStringLiteral("Pic\\a.png"), "picture one", {}}, {QStringLiteral("shared.mp3"), "same sound", {}}});
        // q2 opens with a heading h. Its Pic\a.png holds different bytes from q1's, so the two
        // clash by name, while its shared.mp3 is byte-identical to q1's.
        questionPackage(QStringLiteral("q2.csw"),
            "<exam><h type=\"0\" level=\"-1\" difficulty=\"-1\" import=\"-1\"><txt StyleNo=\"0\">二、填空题</txt></h>"
            "<q type=\"2\" level=\"1\" difficulty=\"1\" import=\"1\" point=\"2\" zkg=\"1\"><img>pic/A.png</img>"
            "<FillBlank width=\"80\">x_y</FillBlank><sound>shared.mp3</sound></q></exam>",
            {{QStringLiteral("Pic\\a.png"), "picture two", {}}, {QStringLiteral("shared.mp3"), "same sound", {}}});
        // q3 is a bare XML file rather than a package, so it brings no resources.
        program.writeFile(kQcsw + QStringLiteral("q3.xml"),
            "<exam><q type=\"5\" level=\"2\" difficulty=\"3\" import=\"2\"><txt StyleNo=\"1\" bold=\"1\">简答</txt>"
            "<analysis><txt StyleNo=\"0\">解析：略</txt></analysis></q></exam>");
        // The second field orders the questions (3, 1, 2 here, so the paper runs q1, q2, q3), the
        // third becomes point (4, 6, 10 below), and the sixth becomes zkg. The first field, e.g.
        // 202, prefixes a renamed resource.
        TAQuesInfo ques(3);
        ques[0] = {303, 3, 10, QStringLiteral("ftp@q"), QStringLiteral("q3.xml"), 2, kQcsw + QStringLiteral("q3.xml")};
        ques[1] = {101, 1, 4, QStringLiteral("ftp@q"), QStringLiteral("q1.csw"), 1, kQcsw + QStringLiteral("q1.csw")};
        // Stored paths find their files whatever the case, as the client's paths did.
        ques[2] = {202, 2, 6, QStringLiteral("ftp@q"), QStringLiteral("q2.csw"), 1,
            QStringLiteral("paper\\U\\2\\20260301\\4711\\QCSW\\Q2.csw")};
        return ques;
    }

    // No database is created for these tests, but a log folder is.
    testing_support::TempProgramDir program {{.withDatabase = false, .withLog = true}};
    QString outFolder;
    QString outFile;
};

TEST_F(ComposeTest, ComposedPaperReadsBackWithItsXmlAndResources)
{
    const PaperTexts texts;
    const compose::PackageResult composed = compose::composePaper(texts.record(), threeQuestions(), outFolder, outFile);
    // PackageResult converts to bool and carries error text on failure, which is printed when the
    // assertion fails.
    ASSERT_TRUE(composed) << composed.error.toStdString();

    const QString written = program.file(QStringLiteral("Paper/u/2/20260301/4711/csw/4711.csw"));
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TCswFileInfo info;
    ASSERT_TRUE(ReadCswFileInfo(f, info));
    // The expected header starts from sampleInfo with file id 4711 and takes title, grade,
    // subject, version and column from the record.
    TCswFileInfo expected = sampleInfo(QStringLiteral("4711"));
    expected.cTitle = QStringLiteral("期中测试 & 复习");
    expected.cGrade = 9;
    expected.cSubject = 2;
    expected.cVersion = 1;
    expected.cColume = 5;
    EXPECT_EQ(info, expected);

    const QString out = program.path() + QStringLiteral("/PreviewTemp");
    QByteArray xml;
    // The stream unpack sets g_CurFileId from the header and returns the paper XML in xml instead
    // of writing it to disk.
    ASSERT_TRUE(UnpackCswPackageToStream(f, out, xml));
    EXPECT_EQ(g_CurFileId.get(), QStringLiteral("4711"));
    // q1's picture keeps its name as Pic_a.png, with the backslash turned into '_'. q2's different
    // picture is renamed with its first question field, giving 202_Pic_a.png. The identical
    // shared.mp3 is stored once.
    EXPECT_EQ(filesBelow(out),
        QStringList({QStringLiteral("4711/202_Pic_a.png"), QStringLiteral("4711/Pic_a.png"),
            QStringLiteral("4711/shared.mp3")}));
    EXPECT_EQ(readAll(out + QStringLiteral("/4711/Pic_a.png")), "picture one");
    EXPECT_EQ(readAll(out + QStringLiteral("/4711/202_Pic_a.png")), "picture two");

    pugi::xml_document doc;
    // These flags turn off pugixml's whitespace conversion in attributes and its end-of-line
    // folding, and keep a text node made only of blanks. The test can then see the raw CR LF in
    // gist and the single blank in txt.
    ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size()),
        (pugi::parse_default & ~pugi::parse_wconv_attribute & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "paper");
    EXPECT_STREQ(root.attribute("grade").value(), "9");
    EXPECT_STREQ(root.attribute("subject").value(), "2");
    EXPECT_STREQ(root.attribute("category").value(), "1");
    EXPECT_STREQ(root.attribute("Colume").value(), "5");
    EXPECT_STREQ(root.attribute("CourceID").value(), "4711");
    EXPECT_EQ(QString::fromUtf8(root.attribute("Title").value()), QStringLiteral("期中测试 & 复习"));

    // Questions in serial order, headings among them, numbered by position.
    struct Expect {
        const char *tag, *id, *point, *zkg;
    } expect[] = {{"q", "1", "4", "1"}, {"h", "2", "", ""}, {"q", "3", "6", "1"}, {"q", "4", "10", "2"}};
    std::vector<pugi::xml_node> children;
    // Every child node is collected, so a stray text node between elements would change the count
    // and fail the node_element check.
    for (pugi::xml_node n : root.children())
        children.push_back(n);
    ASSERT_EQ(children.size(), std::size(expect));
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(children[i].type(), pugi::node_element);
        EXPECT_STREQ(children[i].name(), expect[i].tag);
        EXPECT_STREQ(children[i].attribute("id").value(), expect[i].id);
        EXPECT_STREQ(children[i].attribute("point").value(), expect[i].point);
        EXPECT_STREQ(children[i].attribute("zkg").value(), expect[i].zkg);
    }
    // Content survives as written: a blank text run, line breaks inside gist.
    EXPECT_STREQ(children[0].child("txt").text().get(), " ");
    EXPECT_EQ(
        QString::fromUtf8(children[0].attribute("gist").value()), QStringLiteral("00012 一元 方程\r\n00013 函数"));
    EXPECT_TRUE(xml.contains("&#13;&#10;")); // so readers that fold blanks in attributes keep the break
    EXPECT_STREQ(children[0].child("img").attribute("ImgWidth").value(), "10");
    EXPECT_STREQ(children[2].child("FillBlank").text().get(), "x_y");
    EXPECT_STREQ(children[3].child("analysis").child("txt").text().get(), "解析：略");
    // References follow their renamed resources.
    EXPECT_STREQ(children[0].child("img").text().get(), "Pic_a.png");
    EXPECT_STREQ(children[2].child("img").text().get(), "202_Pic_a.png");
    EXPECT_STREQ(children[0].child("sound").text().get(), "shared.mp3");
    EXPECT_STREQ(children[2].child("sound").text().get(), "shared.mp3");

    // Unpacked to disk, the paper XML is the file-id entry the paper window expects.
    f.seek(0);
    ASSERT_TRUE(UnpackCswPackage(f, out));
    EXPECT_EQ(readAll(out + QStringLiteral("/4711/4711.xml")), xml);
}

TEST_F(ComposeTest, LongTitleIsCutInTheHeaderOnly)
{
    // 300 units of text, more than the 255 that a header text can hold.
    const QString title = QString(300, QChar(u'题'));
    const PaperTexts texts(title);
    program.writeFile(
        kQcsw + QStringLiteral("q.xml"), "<exam><q type=\"1\" level=\"1\" difficulty=\"1\" import=\"1\"/></exam>");
    const TAQuesInfo ques = {{1, 1, 3, {}, {}, 1, kQcsw + QStringLiteral("q.xml")}};
    // Compose3 returns a plain bool instead of a PackageResult. Column 2 checks that the record's
    // column reaches the header.
    ASSERT_TRUE(Compose3(texts.record(2), ques, outFolder, outFile));
    QFile f(program.file(QStringLiteral("Paper/u/2/20260301/4711/csw/4711.csw")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml;
    ASSERT_TRUE(UnpackCswPackageToStream(f, program.path() + QStringLiteral("/PreviewTemp"), xml));
    f.seek(0);
    TCswFileInfo info;
    ASSERT_TRUE(ReadCswFileInfo(f, info));
    // The header keeps the first 255 units, while the XML Title checked below keeps all 300.
    EXPECT_EQ(info.cTitle, title.left(255));
    EXPECT_EQ(info.cColume, 2);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size())));
    EXPECT_EQ(QString::fromUtf8(doc.document_element().attribute("Title").value()), title);
}

// Every refusal returns false and leaves an older package at the output file as it was.
TEST_F(ComposeTest, RefusedInputsLeaveNoPackage)
{
    program.writeFile(
        kQcsw + QStringLiteral("good.xml"), "<exam><q type=\"1\" level=\"1\" difficulty=\"1\" import=\"1\"/></exam>");
    program.writeFile(kQcsw + QStringLiteral("broken.xml"), "<exam><q type=\"1\"><txt></exam>");
    // These arbitrary bytes are neither XML nor a readable package.
    program.writeFile(kQcsw + QStringLiteral("noise.bin"), QByteArray("\x03\x01\x02\x03\x04\x05\x06 random bytes", 20));
    // A package whose only entry is a picture.
    ASSERT_TRUE(WriteCswPackage(
        program.file(kQcsw + QStringLiteral("picture.csw")), sampleInfo(), {{QStringLiteral("a.png"), "png", {}}}));
    // Builds a single-question list; an empty name gives a question with no stored path at all.
    auto one = [](const QString &file) {
        return TAQuesInfo {{1, 1, 3, {}, {}, 1, file.isEmpty() ? QString() : kQcsw + file}};
    };

    const PaperTexts good;
    const PaperTexts noFileId(QStringLiteral("t"), QString());
    // File ids that hold ".." or a folder separator would put the package outside or below its
    // folder, so they must be refused.
    const PaperTexts climbing(QStringLiteral("t"), QStringLiteral("..\\x"));
    const PaperTexts nested(QStringLiteral("t"), QStringLiteral("a\\b"));
    StruCsw dangling = good.record();
    // This TextRef belongs to no PaperTexts object, so the title cannot be resolved.
    dangling.Title = compose::TextRef {0x7fffff01u};

    struct Case {
        const char *what;
        StruCsw record;
        TAQuesInfo ques;
    } cases[] = {
        {"missing question file", good.record(), one(QStringLiteral("absent.xml"))},
        {"question without a file", good.record(), one(QString())},
        {"malformed question XML", good.record(), one(QStringLiteral("broken.xml"))},
        {"neither package nor XML", good.record(), one(QStringLiteral("noise.bin"))},
        {"package without an XML entry", good.record(), one(QStringLiteral("picture.csw"))},
        {"no questions", good.record(), {}},
        {"a text that is not registered", dangling, one(QStringLiteral("good.xml"))},
        {"empty file id", noFileId.record(), one(QStringLiteral("good.xml"))},
        {"file id that climbs", climbing.record(), one(QStringLiteral("good.xml"))},
        {"file id with a folder", nested.record(), one(QStringLiteral("good.xml"))},
    };
    // The older package is written once before the loop, so each refusal in turn is checked for
    // not touching it.
    program.writeFile(QStringLiteral("Paper/u/2/20260301/4711/csw/4711.csw"), "older package");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both entry points are tried for each case: composePaper must also give an error text,
        // while Compose3 need only return false.
        const compose::PackageResult r = compose::composePaper(c.record, c.ques, outFolder, outFile);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_FALSE(Compose3(c.record, c.ques, outFolder, outFile));
    }
    // No temporary or partial file may be left beside the older package.
    EXPECT_EQ(filesBelow(program.file(QStringLiteral("Paper/u/2/20260301/4711/csw"))),
        QStringList({QStringLiteral("4711.csw")}));
    EXPECT_EQ(program.readFile(QStringLiteral("Paper/u/2/20260301/4711/csw/4711.csw")), "older package");
    // And the good inputs do replace it.
    EXPECT_TRUE(Compose3(good.record(), one(QStringLiteral("good.xml")), outFolder, outFile));
    EXPECT_NE(program.readFile(QStringLiteral("Paper/u/2/20260301/4711/csw/4711.csw")), "older package");
}

} // namespace
