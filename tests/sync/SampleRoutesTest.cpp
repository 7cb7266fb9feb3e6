// The local test platform's own courseware routes work with the client's courseware step.
#include "tests/support/SyncFixture.h"

#include "client/package/CswPackage.h"
#include "tools/testplatform/PlatformRoutes.h"

#include <QFile>

using namespace sync_test;

namespace {

class SampleRoutesTest : public SyncFixture { };

TEST_F(SampleRoutesTest, CoursewareStepAndQuestionFiles)
{
    // The sample platform lists with its own clock.
    clock.set(QDateTime::currentDateTime());
    testplatform::installPlatformRoutes(platform);

    auto center = makeCenter();
    // The sample routes list three coursewares for stu1 across subjects 3 and 4. Each is stored as
    // a row and as a file under csw/stu1/<subject>/cswfiles/sample.
    EXPECT_EQ(center->DownloadDailyCoursewares(), StepResult::Finished);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CswFiles where UserId='stu1'")), 3);
    for (const QString &file : {QStringLiteral("csw/stu1/3/cswfiles/sample/2014/lesson1.csw"),
             QStringLiteral("csw/stu1/4/cswfiles/sample/reading.mer"),
             QStringLiteral("csw/stu1/3/cswfiles/sample/2014/exercise1.csw")}) {
        QFile f(dir.file(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        QByteArray xml;
        // Each package must unpack, using PreviewTemp as its work folder, into XML whose root is a
        // paper element.
        EXPECT_TRUE(UnpackCswPackageToStream(f, dir.file(QStringLiteral("PreviewTemp")), xml).ok());
        // A paper whose root says what the page shows: grade, subject, version, column.
        EXPECT_TRUE(xml.contains("<paper grade=\"7\" subject=\"")) << xml.left(120).toStdString();
    }

    // A paper built by hand with three questions on the "sample" path, q1.xml to q3.xml. It goes
    // straight to the manager, with no list request.
    TDownloadPaperInfo paper;
    paper.EP_Code = 5;
    paper.Subject_Id = 2;
    for (int i = 1; i <= 3; ++i) {
        TQuesInfo q;
        q.EQ_Code = i;
        q.Epeq_Serial = i;
        q.EQ_FtpPath = QStringLiteral("sample");
        q.EQ_FtpFileName = QStringLiteral("q%1.xml").arg(i);
        paper.Ques << q;
    }
    QList<TDownloadPaperInfo> papers {paper};
    center->downloadMgr().DownloadPaper(papers);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=5")), 1);
    // All three questions are stored, so every file name resolved through the sample question
    // route.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PaperQuestion where EP_Code=5")), 3);
}

} // namespace
