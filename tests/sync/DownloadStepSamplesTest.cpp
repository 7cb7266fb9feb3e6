// The local test platform's sample material fills every kind in one cycle, and the next
// cycle finds nothing new.
#include "tests/support/SyncFixture.h"

#include "client/data/Global.h"
#include "client/package/CswPackage.h"
#include "tools/testplatform/PlatformRoutes.h"
#include "tools/testplatform/SoapService.h"

#include <QDirIterator>
#include <QFile>

#include <pugixml.hpp>

using namespace sync_test;

namespace {

// Runs against the local platform's sample routes and the real current date, so the daily counts
// below are measured against today.
class DownloadStepSamplesTest : public SyncFixture {
protected:
    // Points the reading and reply-picture servers at this platform and signs in as yz_10001. The
    // clock is set to the real now because the checks count rows downloaded since midnight of
    // QDate::currentDate.
    DownloadStepSamplesTest()
    {
        // As the run script points the database's addresses at the platform.
        setParam(QStringLiteral("ReadingFtpServer"), platform.url(QStringLiteral("/Reading/")));
        setParam(QStringLiteral("ReplyQuesPicServer"), platform.url(QStringLiteral("/ReplyPic/")));
        g_UserInfo.update([](TUserInfo &u) { u.g_UserId = QStringLiteral("yz_10001"); });
        clock.set(QDateTime::currentDateTime());
        // Installs the platform's sample routes, which answer every step below.
        testplatform::installPlatformRoutes(platform);
    }

    // One download cycle: the six steps in this order on a fresh center, each of which must
    // finish.
    void cycle()
    {
        auto center = makeCenter();
        EXPECT_EQ(center->DownloadTeacherReply(), StepResult::Finished);
        EXPECT_EQ(center->DownloadDailyCoursewares(), StepResult::Finished);
        EXPECT_EQ(center->DownLoadHomework(), StepResult::Finished);
        EXPECT_EQ(center->DownloadReadingBook(), StepResult::Finished);
        EXPECT_EQ(center->DownloadClassNotice(), StepResult::Finished);
        EXPECT_EQ(center->DownloadPaper(), StepResult::Finished);
    }
    // Counts every GET the platform has recorded. The record is not cleared between cycles, so an
    // unchanged total means the later cycle issued no GET.
    int fileGets() const
    {
        int n = 0;
        for (const auto &r : platform.requests())
            n += r.method == "GET" ? 1 : 0;
        return n;
    }
};

TEST_F(DownloadStepSamplesTest, OneCycleFillsEveryKindAndTheNextFindsNothingNew)
{
    // The first cycle stores the samples: three coursewares, two papers and one of each other
    // kind, with nothing written to error.log.
    cycle();
    EXPECT_EQ(stats.FKejianNum, 3);
    EXPECT_EQ(stats.FPaperNum, 2);
    EXPECT_EQ(stats.FHomeworkNum, 1);
    EXPECT_EQ(stats.FRecommandReadNum, 1);
    EXPECT_EQ(stats.FClassNoticeNum, 1);
    EXPECT_EQ(stats.FTeacherReplyNum, 1);
    EXPECT_TRUE(log(QStringLiteral("error.log")).isEmpty()) << log(QStringLiteral("error.log")).toStdString();

    // What the badges count: unopened today, unread replies.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    // Each kind has at least one row of stu1 whose FtpDownDate is at or after today's midnight.
    for (const char *table : {"CswFiles", "Papers", "Homework", "RecommandReading", "ClassNotice"})
        EXPECT_GE(count(QStringLiteral("select count(*) from %1 where UserId='stu1' and FtpDownDate>=:t")
                            .arg(QLatin1String(table)),
                      {{QStringLiteral("t"), today}}),
            1)
            << table;
    EXPECT_EQ(count(QStringLiteral("select count(*) from Questions where UserId='stu1' and quesStatus=2")), 1);

    // The homework names its exercise as it is stored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Homework h, CswFiles c where h.FileName=c.FileName")), 1);
    // The composed papers open.
    db::Recordset rs;
    // Each paper's local file is a package that unpacks, by way of the PreviewTemp folder, into
    // its XML.
    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select LocalFileName, ColumnType from Papers order by EP_Code")));
    ASSERT_EQ(rs.recordCount(), 2);
    for (rs.first(); !rs.eof(); rs.next()) {
        QFile f(dir.file(rs.field("LocalFileName").asString()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        QByteArray xml;
        EXPECT_TRUE(UnpackCswPackageToStream(f, dir.file(QStringLiteral("PreviewTemp")), xml).ok());
    }
    EXPECT_EQ(scalar(QStringLiteral("select ColumnType from Papers where EP_Code=9002")).toInt(), 5);
    // The reading attachment (a GBK name on the server) and the reply picture arrived.
    const QString attachment = scalar(QStringLiteral("select LocalFileName from RecommandReading")).toString();
    // The attachment is stored under its decoded Chinese name, and its bytes are the sample text.
    EXPECT_TRUE(attachment.endsWith(QStringLiteral("\\sample\\阅读材料.txt"))) << attachment.toStdString();
    EXPECT_EQ(QString::fromUtf8(dir.readFile(attachment)), QStringLiteral("示例阅读材料：请在本周内读完。"));
    const QString picture = scalar(QStringLiteral("select ReplyAttach from Questions")).toString();
    // The stored reply picture starts with the PNG signature.
    EXPECT_TRUE(dir.readFile(picture).startsWith("\x89PNG")) << picture.toStdString();

    const int gets = fileGets();
    // Statistics are reset so that the sum below counts only the second cycle.
    stats = TDownloadStatistics();
    cycle();
    EXPECT_EQ(stats.FKejianNum + stats.FPaperNum + stats.FHomeworkNum + stats.FRecommandReadNum + stats.FClassNoticeNum
            + stats.FTeacherReplyNum,
        0);
    // The second cycle fetched no file again, and the one answered question is still the only one
    // with status 2.
    EXPECT_EQ(fileGets(), gets);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Questions where quesStatus=2")), 1);
}

} // namespace

namespace {

TEST_F(DownloadStepSamplesTest, ACycleWithThePlatformDownStoresNothingAndTheNextCompletes)
{
    // The port is kept so that the restarted platform answers at the same URLs the constructor
    // stored as parameters.
    const int port = platform.port();
    platform.stop();
    // With the platform down, every step still finishes, stores no row in any table, shows no box
    // and leaves no busy bit set.
    cycle();
    for (const char *table : {"CswFiles", "Papers", "Homework", "RecommandReading", "ClassNotice", "Questions"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), 0) << table;
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(g_SynBusy.bits(), 0);

    // Once restarted, the next cycle stores the papers, the reading attachment and the reply
    // picture.
    ASSERT_TRUE(platform.start(port));
    cycle();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RecommandReading where LocalFileName is not null")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Questions where ReplyAttach is not null")), 1);
}

} // namespace

namespace {

// A password with markup and both quotes reaches the platform as typed through every
// download step, in requests that are documents, and no log holds it in clear: neither the
// exchanges of a cycle that stores everything nor the failures of one the platform refuses.
TEST_F(DownloadStepSamplesTest, APasswordWithMarkupReachesThePlatformIntactAndNoLogHoldsIt)
{
    // The password holds &, <, " and ', each of which XML must escape.
    const QString password = QStringLiteral("a&b<c\"1'");
    g_UserInfo.update([&](TUserInfo &u) { u.g_Password = password; });
    cycle();
    // The platform refuses a request that is no document, so everything stored says they were.
    EXPECT_EQ(stats.FKejianNum + stats.FPaperNum + stats.FHomeworkNum + stats.FRecommandReadNum + stats.FClassNoticeNum
            + stats.FTeacherReplyNum,
        9);
    // Each operation sent one request that parses as XML, and its PassWord text, once the parser
    // unescapes it, equals the password as typed.
    for (const char *operation : {"GetQuestions", "GetCourseWareList", "GetHomework", "GetRecommandation",
             "GetAnnouncement", "GetExaminationPaper"}) {
        SCOPED_TRACE(operation);
        const QStringList sent = soapRequests(QString::fromLatin1(operation));
        ASSERT_EQ(sent.size(), 1);
        const QByteArray bytes = sent[0].toUtf8();
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size()))) << bytes.constData();
        EXPECT_EQ(QString::fromUtf8(doc.document_element().child_value("PassWord")), password);
        EXPECT_EQ(QString::fromUtf8(doc.document_element().child_value("UserId")), QStringLiteral("yz_10001"));
    }
    // Download.log shows the password masked as *** in the logged request.
    EXPECT_TRUE(log(QStringLiteral("Download.log"))
                    .contains(QStringLiteral("<UserId>yz_10001</UserId><PassWord>***</PassWord>")));

    // Every call fails: each step logs its request with the failure.
    platform.setFault(QString::fromLatin1(testplatform::SoapService::kPath), testplatform::Fault::ServerError);
    cycle();
    EXPECT_EQ(log(QStringLiteral("error.log")).count(QStringLiteral("<PassWord>***</PassWord>")), 6)
        << log(QStringLiteral("error.log")).toStdString();

    // The password raw, fully escaped, and escaped up to its quotes; the last form catches a copy
    // that escapes & and < but treats the quotes in some other way.
    const QByteArray forms[]
        = {password.toUtf8(), QByteArrayLiteral("a&amp;b&lt;c&quot;1&apos;"), QByteArrayLiteral("a&amp;b&lt;c")};
    int files = 0;
    // Walks every file under log, subfolders included.
    for (QDirIterator it(dir.file(QStringLiteral("log")), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QByteArray bytes = f.readAll();
        ++files;
        for (const QByteArray &form : forms)
            EXPECT_FALSE(bytes.contains(form)) << f.fileName().toStdString() << " holds " << form.constData();
    }
    // At least Download.log and error.log were read, so the loop did not pass with nothing
    // checked.
    EXPECT_GE(files, 2);
}

} // namespace
