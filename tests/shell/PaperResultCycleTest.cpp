// A paper from a real download cycle, answered and saved as the paper window does it, and its
// result sent by the next upload cycle.
#include "tests/support/CycleFixture.h"

#include "client/data/Global.h"
#include "client/package/CswPackage.h"
#include "client/papermodel/DecideScores.h"
#include "client/papermodel/PaperXml.h"
#include "platform/base/Ansi.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Recordset.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QFile>

using namespace cycles_test;

namespace {

// Adds nothing to CycleFixture. The platform, dir, boxes, conn, count, exec, signIn and the cycle
// runners used below all come from the fixture.
class PaperResultCycleTest : public CycleFixture { };

// Builds the result with TDecideScores directly, without a window, and steps through what the
// window would call. It checks that the saved result goes up through the paper upload route and
// never through the general one.
TEST_F(PaperResultCycleTest, SavedAttemptReachesThePlatformInTheNextUploadCycle)
{
    // The paper's two questions: a choice with B right and two blanks, the first with two
    // accepted answers.
    platform.addFile(QStringLiteral("/Question/sample/q1.xml"),
        QStringLiteral("<paper><exercise id=\"1\" type=\"1\" level=\"2\" difficulty=\"1\" import=\"1\" "
                       "gist=\"00012 加法\"><txt StyleNo=\"0\">1+1=?</txt><Choise Checked=\"0\"/>"
                       "<Choise Checked=\"1\"/></exercise></paper>")
            .toUtf8());
    // The underscore in 二_两 separates the accepted answers of one blank. The upload below sends
    // this standard answer as 二_两,4: the blanks are joined by a comma and each keeps its
    // alternatives.
    platform.addFile(QStringLiteral("/Question/sample/q2.xml"),
        QStringLiteral("<paper><exercise id=\"1\" type=\"2\" level=\"1\" difficulty=\"1\" import=\"1\">"
                       "<FillBlank>二_两</FillBlank><FillBlank>4</FillBlank></exercise></paper>")
            .toUtf8());
    // Signing in has to come before the download cycle, which stores the two questions above as
    // paper 9001 for student1.
    signIn();
    runDownloadCycle();

    db::Recordset paper;
    // There must be exactly one stored paper row. Its LocalFileName locates the package to unpack,
    // and both values are handed back to the result before saving.
    ASSERT_TRUE(paper.open(conn(), QStringLiteral("select * from Papers where EP_Code=9001 and UserId='student1'")));
    ASSERT_EQ(paper.recordCount(), 1);
    const QString localFile = paper.field(QStringLiteral("LocalFileName")).asString();
    const QString fileId = paper.field(QStringLiteral("FileID")).asString();

    // What the window does on opening: unpack, take the current item from the paper's root,
    // read the standard answers.
    QFile package(base::programPath(localFile));
    // If the package file can't be opened, the failure message prints its stored name.
    ASSERT_TRUE(package.open(QIODevice::ReadOnly)) << localFile.toStdString();
    QByteArray xml;
    // Unpacks the stored package into xml. The second argument is a path named PreviewTemp inside
    // the fixture's directory.
    ASSERT_TRUE(UnpackCswPackageToStream(package, dir.file(QStringLiteral("PreviewTemp")), xml));
    pugi::xml_document doc;
    ASSERT_EQ(LoadPaperXml(doc, xml), PaperLoadStatus::Ok);
    // This has to run before TPaperItem::fromGlobals on the next lines, which builds the current
    // item from what the paper's root leaves in the globals.
    ASSERT_TRUE(LoadPaperRootGlobals(doc.document_element()));
    TDecideScores scores;
    scores.WindowInfo.Item = TPaperItem::fromGlobals();
    // With an empty set, both questions of the paper are read, so qNum is 2. The second test
    // passes {2, 3} to limit it.
    ASSERT_TRUE(scores.GetStandardAnswer(xml, {}));
    ASSERT_EQ(scores.StdAnswer.qNum, 2);
    // 10 is two questions of 5 each, matching the Point 5 that each question carries in the
    // upload.
    EXPECT_DOUBLE_EQ(scores.FPaperKGPoint, 10);

    // Committing: the answers as the controls hand them over, then the score.
    scores.GetUserAnswerFromPaper(QStringLiteral("1"), 1, QStringLiteral("B"));
    // 两 matches the second accepted answer of blank 1, while 5 on the next line misses the 4 of
    // blank 2.
    scores.GetUserAnswerFromPaper(QStringLiteral("2"), 1, QStringLiteral("两"));
    scores.GetUserAnswerFromPaper(QStringLiteral("2"), 2, QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(scores.CalculateScores(), 7); // 5, and one blank of two on 5: 2.5 to even
    // Question 2 is counted as an error even though it earns partial credit, because one of its
    // blanks is wrong.
    EXPECT_EQ(scores.FErrorSet, TIntSet({2}));
    const QDateTime now = QDateTime::currentDateTime();
    // Drops the milliseconds, so the commit time holds whole seconds.
    scores.FCommitTime = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    // The cost time is a fraction of a day: 65 / 86400 of a day is 65 seconds, which the upload
    // sends as CostTime 65.
    scores.FCostTime = 65.0 / 86400.0;
    // These two values tie the result to the downloaded paper's row and package file.
    scores.WindowInfo.FileId = fileId;
    scores.WindowInfo.FCurCswFileName = localFile;

    // Closing: the result is saved.
    QString testId;
    // When the save fails, the texts of the message boxes shown so far are printed.
    ASSERT_TRUE(scores.SavePaperResult(testId)) << boxes.texts().join('|').toStdString();
    // The save leaves one result of type 1 waiting for upload and marks the paper's CStatus as 1.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded=0 and TestType=1")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=9001 and CStatus=1")), 1);

    // Nothing has been sent yet. The result goes up only in this cycle.
    runUploadCycle();

    // Exactly one post is expected on the paper upload route.
    const QList<testplatform::Request> posts = platform.requests(QString::fromLatin1(testplatform::kUploadPaperPath));
    ASSERT_EQ(posts.size(), 1);
    const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    const QString data = posts.first().formValue(QStringLiteral("Data"));
    // The Data form field has to begin with the XML declaration, and what follows it is compared
    // exactly.
    ASSERT_TRUE(data.startsWith(declaration)) << data.toStdString();
    // Question codes are the paper code followed by the question id: 9001 and 1 give 90011. Blank
    // answers are joined by a comma, and the user is sent as yz_10001, not the local student1.
    EXPECT_EQ(data.mid(declaration.size()),
        QStringLiteral("<UploadEP><UserId>yz_10001</UserId><Ep_Code>9001</Ep_Code><CostTime>65</CostTime><QesList>"
                       "<QesInfo><Code>90011</Code><Point>5</Point><Subitem>0</Subitem>"
                       "<TestAnswer><![CDATA[B]]></TestAnswer><StandardAnswer><![CDATA[B]]></StandardAnswer></QesInfo>"
                       "<QesInfo><Code>90012</Code><Point>5</Point><Subitem>0</Subitem>"
                       "<TestAnswer><![CDATA[两,5]]></TestAnswer><StandardAnswer><![CDATA[二_两,4]]></StandardAnswer>"
                       "</QesInfo></QesList></UploadEP>"));
    // A downloaded paper keeps no counters, so the general upload had nothing to send.
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPath)), 0);
    // After the cycle, every result and detail row is marked uploaded, and there are two detail
    // rows, one per question.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded<>1")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestDetail where IsUploaded<>1")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestDetail")), 2);
    // No message box was raised anywhere in the run.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

// The remedy result is saved against courseware rather than a paper. It goes up through the
// general upload route and carries a TestTrack item that links it to its basic test.
TEST_F(PaperResultCycleTest, SavedRemedyTestOnCoursewareReachesThePlatformInTheNextUploadCycle)
{
    signIn();
    runDownloadCycle();
    db::Recordset csw;
    // The download cycle has to have stored courseware KJ-1003 for student1, since its local file
    // name is given to the result below.
    ASSERT_TRUE(
        csw.open(conn(), QStringLiteral("select * from CswFiles where FileId='KJ-1003' and UserId='student1'")));
    ASSERT_EQ(csw.recordCount(), 1);
    // The basic test this remedy follows went up long ago.
    exec(QStringLiteral(
        "insert into TestTrack(UserID, TestID, TestID2, IsUploaded) values('student1', 'BASE1', null, 1)"));

    // A remedy paper for the questions 2 and 3 of its basic test; 4 is not asked again.
    const QByteArray xml = QStringLiteral(
        "<paper grade=\"7\" subject=\"3\" category=\"1\" Colume=\"7\" CourceID=\"KJ-1003\" Title=\"补救练习\">"
        "<exercise id=\"1\" type=\"0\" level=\"-1\" difficulty=\"-1\" import=\"-1\" point=\"0\" "
        "zkg=\"\">一、</exercise>"
        "<exercise id=\"2\" type=\"1\" level=\"2\" difficulty=\"3\" import=\"1\" point=\"5\" zkg=\"1\" "
        "gist=\"00011 方程\"><Choise Checked=\"1\"/><Choise Checked=\"0\"/></exercise>"
        "<exercise id=\"3\" type=\"5\" level=\"1\" difficulty=\"2\" import=\"2\" point=\"10\" zkg=\"2\" "
        "gist=\"00012 作文\"><analysis><txt StyleNo=\"0\">解析：略</txt></analysis></exercise>"
        "<exercise id=\"4\" type=\"1\" level=\"1\" difficulty=\"1\" import=\"1\" point=\"5\" zkg=\"1\">"
        "<Choise Checked=\"1\"/></exercise></paper>")
                               .toUtf8();
    // The first exercise has type 0 and point 0, with only a heading as its text. It is not among
    // the questions passed on the lines below.
    pugi::xml_document doc;
    ASSERT_EQ(LoadPaperXml(doc, xml), PaperLoadStatus::Ok);
    ASSERT_TRUE(LoadPaperRootGlobals(doc.document_element()));
    TDecideScores scores;
    scores.WindowInfo.Item = TPaperItem::fromGlobals();
    // Only questions 2 and 3 are taken, so the paper's Point is 15, that is 5 + 10. Question 4
    // appears nowhere in the upload.
    ASSERT_TRUE(scores.GetStandardAnswer(xml, {2, 3}));
    // Exercise 2 marks its first choice as checked, so the standard answer is A, as the upload's
    // TestAnswer shows. B scores 0.
    scores.GetUserAnswerFromPaper(QStringLiteral("2"), 1, QStringLiteral("B"));
    // Question 3 is a written answer, handed over as bytes in ANSI encoding through a shared
    // pointer. The upload shows it back as the same text.
    scores.GetUserAnswer2FromPaper(
        QStringLiteral("3"), 1, std::make_shared<QByteArray>(base::toAnsi(QStringLiteral("因为所以"))));
    // The score is 0 because the choice is wrong and the written question adds nothing to the
    // objective score.
    EXPECT_DOUBLE_EQ(scores.CalculateScores(), 0);
    // The subjective score is set by hand. The upload's Score 6 is 0 objective plus these 6
    // points.
    scores.FZGPoint = 6;
    const QDateTime now = QDateTime::currentDateTime();
    scores.FCommitTime = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    scores.FCostTime = 65.0 / 86400.0;
    scores.WindowInfo.FileId = QStringLiteral("KJ-1003");
    scores.WindowInfo.FCurCswFileName = csw.field(QStringLiteral("LocalFileName")).asString();
    // Naming the basic test makes the save link the two results. The upload then sends a TestTrack
    // item with TestID BASE1 and TestID2 set to the new test id.
    scores.WindowInfo.DuiZhengXiaYao.BaseTestID = QStringLiteral("BASE1");
    QString testId;
    ASSERT_TRUE(scores.SavePaperResult(testId)) << boxes.texts().join('|').toStdString();
    // The homework row is marked done with CStatus 1.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Homework where CStatus=1")), 1);

    runUploadCycle();

    // This time the general upload route is expected, with exactly one post.
    const QList<testplatform::Request> posts = platform.requests(QString::fromLatin1(testplatform::kUploadPath));
    ASSERT_EQ(posts.size(), 1);
    const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    const QString data = posts.first().formValue(QStringLiteral("Data"));
    ASSERT_TRUE(data.startsWith(declaration)) << data.toStdString();
    const QString user = QStringLiteral("<UserId>yz_10001</UserId>");
    // The knowledge ids come from the gist attributes: "00011 方程" gives 11. Knowledge 11 has
    // CorrectCount 0 because the choice is wrong, and 12 has 1. The Ability items follow the level
    // attribute: level 2 (question 2, wrong) has 0 correct, and level 1 (question 3) has 1. Grade,
    // Subject and ColumnType come from the root's grade, subject and Colume attributes.
    const QString expected = QStringLiteral("<Upload><TestResult><Test>") + user
        + QStringLiteral(
            "<Grade>7</Grade><FileId>exercise1</FileId><Subject>3</Subject><ColumnType>7</ColumnType>"
            "<Version>1</Version><Title><![CDATA[补救练习]]></Title><FileName>exercise1</FileName><TestTime>")
        + scores.FCommitTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral("</TestTime><CostTime>65</CostTime><Point>15</Point><Score>6</Score><TestID >") + testId
        + QStringLiteral("</TestID></Test></TestResult><TestDetail><Item>") + user + QStringLiteral("<TestResultID>")
        + testId
        + QStringLiteral(
            "</TestResultID><QestionID>2</QestionID><ParentQestionID></ParentQestionID><Ability>2</Ability>"
            "<Difficulty>3</Difficulty><Important>1</Important><Point>5</Point><Score>0</Score>"
            "<QestionType>1</QestionType><Zkg>1</Zkg><UserAnswer><![CDATA[B]]></UserAnswer>"
            "<TestAnswer><![CDATA[A]]></TestAnswer></Item><Item>")
        + user + QStringLiteral("<TestResultID>") + testId
        + QStringLiteral(
            "</TestResultID><QestionID>3</QestionID><ParentQestionID></ParentQestionID><Ability>1</Ability>"
            "<Difficulty>2</Difficulty><Important>2</Important><Point>10</Point><Score>0</Score>"
            "<QestionType>5</QestionType><Zkg>2</Zkg><UserAnswer><![CDATA[因为所以]]></UserAnswer></Item>"
            "</TestDetail><TestTrack><Item>")
        + user + QStringLiteral("<TestID>BASE1</TestID><TestID2>") + testId
        + QStringLiteral("</TestID2></Item></TestTrack><Knowledge><Item>") + user
        + QStringLiteral("<KnowledgeId>11</KnowledgeId><Subject>3</Subject><Title><![CDATA[方程]]></Title>"
                         "<TestCount>1</TestCount><CorrectCount>0</CorrectCount><ErrorCount></ErrorCount></Item><Item>")
        + user
        + QStringLiteral("<KnowledgeId>12</KnowledgeId><Subject>3</Subject><Title><![CDATA[作文]]></Title>"
                         "<TestCount>1</TestCount><CorrectCount>1</CorrectCount><ErrorCount></ErrorCount></Item>"
                         "</Knowledge><Ability><Item>")
        + user
        + QStringLiteral("<Subject>3</Subject><AbilityIndex>1</AbilityIndex><AbilityName></AbilityName>"
                         "<TestCount>1</TestCount><CorrectCount>1</CorrectCount></Item><Item>")
        + user
        + QStringLiteral(
            "<Subject>3</Subject><AbilityIndex>2</AbilityIndex><AbilityName></AbilityName>"
            "<TestCount>1</TestCount><CorrectCount>0</CorrectCount></Item></Ability><Questions></Questions>"
            "</Upload>");
    // Compared as std::string so that a mismatch prints both texts in full.
    EXPECT_EQ(data.mid(declaration.size()).toStdString(), expected.toStdString());
    // Every pending table has to be emptied of rows not yet uploaded.
    for (const char *table : {"TestResult", "TestDetail", "KnowledgeToUpload", "AbilityToUpload"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where IsUploaded<>1").arg(QLatin1String(table))), 0)
            << table;
    // Exactly one track row for BASE1 remains, and it is marked uploaded.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestTrack where TestID='BASE1' and IsUploaded=1")), 1);
    // Nothing from this courseware result went to the paper upload route.
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 0);
    // No message box was raised anywhere in the run.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

} // namespace
