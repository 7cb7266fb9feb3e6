// A second-format (".mer") test paper end to end without the paper window: the platform
// lists and serves it, a real download cycle stores it, the question objects load it with
// answer controls made offscreen, the student answers and commits, the attempt is saved and
// reviewed, and a real upload cycle sends it.
#include "tests/support/CycleFixture.h"

#include "client/data/Global.h"
#include "client/package/CswPackage.h"
#include "client/papermodel/PaperXml.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Recordset.h"
#include "tests/support/AnswerPage.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QFile>
#include <QTemporaryDir>

using namespace cycles_test;
using papers_test::AnswerPage;
using papers_test::PaperAttempt;

namespace {

// The courseware id, used for publishing, for every CswFiles query and as the attempt's FileID.
const QString kFileId = QStringLiteral("KJ-2001");

QByteArray paperXml()
{
    QFile f(QStringLiteral(CORVELLO_SOURCE_DIR "/tests/papers/data/attempt.xml"));
    // A file that cannot be read gives empty bytes, so the later comparison of unpacked XML with
    // this file would then compare against empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SecondFormatAttemptTest : public CycleFixture {
protected:
    void publishPaper()
    {
        // The paper is published under a remote path, a second name with '@', a title and a .mer
        // package built around the paper XML.
        publishCourseware(kFileId, QStringLiteral("sample/unit2.mer"), QStringLiteral("sample@unit2.mer"),
            QStringLiteral("第二单元基础测试"),
            merPackage(kFileId, QStringLiteral("M3001"), QStringLiteral("第二单元基础测试"), paperXml()));
    }

    // The renderer's part: the paper's root globals and the attempt's data.
    TTestStru attemptInfo(const pugi::xml_node &root, const QString &localFile)
    {
        // This runs before the global reads below, which take the subject, column, version and
        // title from the paper's root.
        EXPECT_TRUE(LoadPaperRootGlobals(root));
        TTestStru t;
        t.UserId = g_CurUserId.get();
        t.FileID = kFileId;
        t.Grade = g_UserInfo.get().g_grade;
        t.Subject = g_CurSubject;
        t.ColumnType = g_CurColumn;
        t.Version = g_CurVersion;
        t.Title = g_CurTitle.get();
        // Stored paths keep "\\" separators.
        t.FileName = localFile.section(QLatin1Char('\\'), -1);
        t.TestTime = QDateTime::currentDateTime();
        return t;
    }
};

TEST_F(SecondFormatAttemptTest, DownloadedPaperIsAnsweredSavedReviewedAndUploaded)
{
    signIn();
    publishPaper();
    runDownloadCycle();

    // Downloaded and stored like any courseware.
    const QString local = scalar(QStringLiteral("select LocalFileName from CswFiles where FileId=:f"),
        {{QStringLiteral("f"),
            kFileId}}).toString();
    ASSERT_TRUE(local.endsWith(QStringLiteral("unit2.mer"))) << local.toStdString();
    EXPECT_EQ(
        scalar(QStringLiteral("select ColumnType from CswFiles where FileId=:f"), {{QStringLiteral("f"), kFileId}})
            .toInt(),
        2);
    // The stored local name is relative and is resolved against the program folder.
    QFile package(base::programPath(local));
    ASSERT_TRUE(package.open(QIODevice::ReadOnly)) << local.toStdString();
    QTemporaryDir unpacked;
    QByteArray xml;
    // The package is unpacked into a temporary folder and hands back its XML, which must match the
    // published bytes exactly.
    ASSERT_TRUE(UnpackCswPackageToStream(package, unpacked.path(), xml).ok());
    ASSERT_EQ(xml, paperXml());

    // Answered and committed.
    pugi::xml_document rootDoc;
    ASSERT_EQ(LoadPaperXml(rootDoc, xml), PaperLoadStatus::Ok);
    PaperAttempt attempt(xml, attemptInfo(rootDoc.document_element(), local));
    EXPECT_EQ(attempt.test->testInfo.ColumnType, 2);
    EXPECT_EQ(attempt.test->testInfo.FileName, QStringLiteral("unit2.mer"));
    // Answers are given the way the controls hold them: an image index on choice buttons and text
    // in edits.
    attempt.page.button(attempt.question(1), 0)->setImageIndex(1);
    attempt.page.button(attempt.question(1), 2)->setImageIndex(1);
    attempt.page.edit(attempt.question(2), 0)->setText(QStringLiteral("2"));
    attempt.page.edit(attempt.question(2), 1)->setText(QStringLiteral("二"));
    EXPECT_FALSE(attempt.complete()); // the student must go on
    attempt.page.edit(attempt.question(2), 2)->setText(QStringLiteral("[１]"));
    attempt.page.button(attempt.question(3), 0)->setImageIndex(1);
    attempt.page.button(attempt.question(3), 1)->setImageIndex(2);
    attempt.page.button(attempt.question(3), 2)->setImageIndex(2);
    // The text contains "]]>", which the upload has to split so that its CDATA section stays
    // whole: it is sent as "] ]>".
    attempt.page.write(attempt.question(5), QStringLiteral("因为 3 > 0]]>"));
    attempt.page.button(*attempt.question(6).Child[0], 1)->setImageIndex(1);
    attempt.page.edit(*attempt.question(6).Child[1], 0)->setText(QStringLiteral("北 京"));
    ASSERT_TRUE(attempt.complete());
    // All objective answers together score 20, and exactly one question, id 3, lands in the error
    // set.
    EXPECT_EQ(attempt.test->testInfo.KGScores, 20.0f);
    ASSERT_EQ(attempt.test->ErrorSet.size(), 1);
    EXPECT_EQ(attempt.test->ErrorSet[0].Id, 3);

    // Saved when the window would close.
    attempt.test->testInfo.CostTime = 754.0 / 86400.0;
    attempt.test->testInfo.ZGScores = 8;
    ASSERT_TRUE(attempt.test->SavePaperResult());
    // SavePaperResult assigns the TestID, which links the TestDetail rows and the uploaded items.
    const QString id = attempt.test->testInfo.TestID;
    EXPECT_EQ(scalar(QStringLiteral("select CStatus from CswFiles where FileId=:f"), {{QStringLiteral("f"), kFileId}})
                  .toInt(),
        1);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TestDetail where TestResultID=:t"), {{QStringLiteral("t"), id}}), 7);

    // Reviewed into a fresh page.
    TTestStru reviewInfo;
    // Only the TestID is given, so the review loads the score, the answers and the child scores
    // from the saved result.
    reviewInfo.TestID = id;
    PaperAttempt review(xml, reviewInfo);
    review.review();
    EXPECT_EQ(review.test->testInfo.Score, 28.0f);
    EXPECT_EQ(review.page.edit(review.question(2), 2)->text(), QStringLiteral("[１]"));
    EXPECT_EQ(review.page.button(review.question(3), 2)->imageIndex(), 2);
    EXPECT_EQ(review.page.box(review.question(5))->document().plainText(), QStringLiteral("因为 3 > 0]]>"));
    EXPECT_EQ(review.page.edit(*review.question(6).Child[1], 0)->text(), QStringLiteral("北 京"));
    EXPECT_EQ(review.question(6).Ques.Scores, 8.0f);

    // Uploaded by the next cycle: the result, its answers, the counters.
    platform.clearLog();
    runUploadCycle();
    ASSERT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPath)), 1);
    const QByteArray body = platform.requests(QString::fromLatin1(testplatform::kUploadPath)).first().body;
    // The body is "Data=" followed by percent-encoded XML. mid(5) skips those five characters
    // before decoding.
    ASSERT_TRUE(body.startsWith("Data=")) << body.left(80).toStdString();
    const QString sent = QString::fromUtf8(QByteArray::fromPercentEncoding(body.mid(5)));
    // The test's FileId goes up as the file name, not KJ-2001. A top-level question carries
    // ParentQestionID -1, and a child of composite 6 carries 6.
    for (const QString &part : {
             QStringLiteral("<Test><UserId>yz_10001</UserId><Grade>7</Grade><FileId>unit2.mer</FileId>"
                            "<Subject>3</Subject><ColumnType>2</ColumnType><Version>1</Version>"
                            "<Title><![CDATA[第二单元基础测试]]></Title><FileName>unit2.mer</FileName>"),
             QStringLiteral("<CostTime>754</CostTime><Point>31</Point><Score>28</Score>"),
             QStringLiteral("<TestResultID>%1</TestResultID><QestionID>2</QestionID><ParentQestionID>-1"
                            "</ParentQestionID>")
                 .arg(id),
             QStringLiteral("<UserAnswer><![CDATA[2,二,[１]]]></UserAnswer><TestAnswer><![CDATA[2,2_二,[1]]]>"
                            "</TestAnswer>"),
             QStringLiteral("<UserAnswer><![CDATA[因为 3 > 0] ]>]]></UserAnswer></Item>"),
             QStringLiteral("<QestionID>3</QestionID><ParentQestionID>6</ParentQestionID>"),
             QStringLiteral("<KnowledgeId>10002</KnowledgeId><Subject>3</Subject><Title><![CDATA[数轴 与 原点]]>"
                            "</Title><TestCount>1</TestCount><CorrectCount>1</CorrectCount>"),
             QStringLiteral("<AbilityIndex>3</AbilityIndex>"),
         })
        EXPECT_TRUE(sent.contains(part)) << part.toStdString() << "\n" << sent.toStdString();
    // The composite's own row stays home; its children travel.
    EXPECT_FALSE(sent.contains(QStringLiteral("<QestionType>8</QestionType>")));
    // Every detail row apart from the composite type 8 rows is marked uploaded.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestDetail where IsUploaded<>1 and QestionType<>'8'")), 0);
    for (const char *table : {"TestResult", "KnowledgeToUpload", "AbilityToUpload"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where IsUploaded<>1").arg(QLatin1String(table))), 0)
            << table;
    // The whole round shows no message box.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

} // namespace
