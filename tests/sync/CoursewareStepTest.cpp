// The courseware step: its request, the reading of the reply and what reaches the manager.
#include "tests/support/SyncFixture.h"

#include "client/data/Global.h"
#include "platform/base/JetDate.h"

#include <QPair>

using namespace sync_test;

namespace {

using Fields = QList<QPair<QString, QString>>;

// Builds "<name><k>v</k>...</name>" from the pairs in their given order, with each value put in as
// it is and not escaped; for example element("Item", {{"FileId", "K1"}}) gives
// "<Item><FileId>K1</FileId></Item>".
QString element(const QString &name, const Fields &fields)
{
    QString s = QLatin1Char('<') + name + QLatin1Char('>');
    for (const auto &[k, v] : fields)
        s += QLatin1Char('<') + k + QLatin1Char('>') + v + QStringLiteral("</") + k + QLatin1Char('>');
    return s + QStringLiteral("</") + name + QLatin1Char('>');
}

// Wraps the built item elements, joined with nothing between them, in a Root that holds Result and
// then Courseware; Result defaults to "0", and the "Result 1" case passes it padded with spaces.
QString listReply(const QStringList &items, const QString &result = QStringLiteral("0"))
{
    return QStringLiteral("<Root><Result>") + result + QStringLiteral("</Result><Courseware>") + items.join(QString())
        + QStringLiteral("</Courseware></Root>");
}

// Six fields in a fixed order that the tests edit by index: 0 FileId, 1 FileName, 2 Title, 3
// FileSize, 4 DownDate, 5 CreateDate. A FileName such as "2013@05@abc" is fetched from
// /Courseware/2013/05/abc.csw and stored as 2013\05\abc.
Fields validItem(const QString &fileId, const QString &fileName)
{
    return {{QStringLiteral("FileId"), fileId}, {QStringLiteral("FileName"), fileName},
        {QStringLiteral("Title"), QStringLiteral("列表标题")}, {QStringLiteral("FileSize"), QStringLiteral("1234")},
        {QStringLiteral("DownDate"), QStringLiteral("2014-03-05 09:00:00")},
        {QStringLiteral("CreateDate"), QStringLiteral("2014-03-04 08:00:00")}};
}

// Every test starts with the server time served as 2014-03-05 14:22:07, which becomes the
// request's EndDate and the stamp at the start of each progress line.
class CoursewareStepTest : public SyncFixture {
protected:
    CoursewareStepTest() { serveServerTime(QStringLiteral("2014-03-05 14:22:07")); }

    // Counts each platform request under /Courseware/, which are the package fetches; the list
    // call and the server-time call use other paths and are not counted.
    int courseGets() const
    {
        int n = 0;
        for (const auto &r : platform.requests())
            n += r.path.startsWith(QLatin1String("/Courseware/")) ? 1 : 0;
        return n;
    }
};

TEST_F(CoursewareStepTest, ExactRequestAndReplyMapping)
{
    // The stored row OLD sets the next window: its FTPDownDate becomes BeginDate and its
    // PublishDate becomes SynBeginTime, as the request checked below shows.
    exec(QStringLiteral("insert into CswFiles(UserId, FileId, FTPDownDate, PublishDate) values('stu1', 'OLD', :d, :p)"),
        {{QStringLiteral("d"), at(QStringLiteral("2014-03-01 10:00:00"))},
            {QStringLiteral("p"), at(QStringLiteral("2014-02-28 09:00:00"))}});
    // As the row checks show, this header's 3, 7, 2 and 1 come back as Subject, Grade, Version and
    // ColumnType. The subject also names the local folder csw\stu1\3, and the title inside the
    // package is the one stored.
    const QByteArray first = package(header(3, 7, 2, 1, QStringLiteral("课件一")));
    // The same for the second package: subject 4 gives the folder csw\stu1\4, grade 11 is stored,
    // and column 4 names its progress line.
    const QByteArray second = package(header(4, 11, 0, 4, QStringLiteral("课件二")));
    platform.addFile(QStringLiteral("/Courseware/2013/05/abc.csw"), first);
    platform.addFile(QStringLiteral("/Courseware/x.mer"), second);
    // Served so that a fetch of it would succeed; the zero request count below then shows the item
    // was left out by its date, not by a failed download.
    platform.addFile(QStringLiteral("/Courseware/future.csw"), first);

    // Beyond the valid fields, this item carries an isReplaced value that is not a number, an
    // empty ReplaceDate that is stored as null, and version "2", which is stored as 2.
    Fields one = validItem(QStringLiteral("K1"), QStringLiteral("2013@05@abc"));
    one << qMakePair(QStringLiteral("isReplaced"), QStringLiteral("x"))
        << qMakePair(QStringLiteral("ReplaceDate"), QString())
        << qMakePair(QStringLiteral("cswFileVersion"), QStringLiteral("2"));
    // Items are whatever elements the list holds; the time is the local clock's "now" exactly.
    Fields two {{QStringLiteral("FileId"), QStringLiteral("K2")}, {QStringLiteral("FileName"), QStringLiteral("x.mer")},
        {QStringLiteral("FileSize"), QStringLiteral("0")},
        {QStringLiteral("DownDate"), QStringLiteral("2014-03-05 14:22:07")},
        {QStringLiteral("CreateDate"), QStringLiteral("2014-03-05 08:00:00")},
        {QStringLiteral("isReplaced"), QStringLiteral("1")},
        {QStringLiteral("ReplaceDate"), QStringLiteral("2014-03-01 10:00:00")},
        {QStringLiteral("cswFileVersion"), QStringLiteral("abc")}};
    Fields future = validItem(QStringLiteral("K3"), QStringLiteral("future"));
    // Index 4 is DownDate. Set one second after the served server time, it lies past EndDate, so
    // neither its file nor its row appears, while K2's DownDate, equal to the server time, is
    // kept.
    future[4].second = QStringLiteral("2014-03-05 14:22:08");
    serveSoap({{QStringLiteral("GetCourseWareList"),
        listReply({element(QStringLiteral("Item"), one), element(QStringLiteral("Kejian"), two),
            element(QStringLiteral("Item"), future)})}});

    auto center = makeCenter(true);
    EXPECT_EQ(center->DownloadDailyCoursewares(), StepResult::Finished);

    // UserId yz_7 and PassWord pw come from the fixture's user; the three dates are OLD's
    // FTPDownDate, the server time and OLD's PublishDate, in that order.
    EXPECT_EQ(soapRequests(QStringLiteral("GetCourseWareList")),
        QStringList {QStringLiteral("<GetCourseWareList><UserId>yz_7</UserId><PassWord>pw</PassWord>"
                                    "<BeginDate>2014-03-01 10:00:00</BeginDate>"
                                    "<EndDate>2014-03-05 14:22:07</EndDate>"
                                    "<SynBeginTime>2014-02-28 09:00:00</SynBeginTime></GetCourseWareList>")});
    EXPECT_EQ(serverTimeRequests(), 1);
    EXPECT_EQ(platform.requestCount(QStringLiteral("/Courseware/future.csw")), 0);
    // One fetch each for K1 and K2.
    EXPECT_EQ(courseGets(), 2);

    db::Recordset rs;
    // OLD is left out so that only the reply's rows are counted, K1 first.
    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select * from CswFiles where FileId<>'OLD' order by FileId")));
    ASSERT_EQ(rs.recordCount(), 2);
    rs.first();
    EXPECT_EQ(rs.field("UserId").asString(), QStringLiteral("stu1"));
    EXPECT_EQ(rs.field("FileId").asString(), QStringLiteral("K1"));
    EXPECT_EQ(rs.field("FileName").asString(), QStringLiteral("2013\\05\\abc"));
    EXPECT_EQ(rs.field("LocalFileName").asString(), QStringLiteral("csw\\stu1\\3\\cswfiles\\2013\\05\\abc.csw"));
    // Neither list date is 2014-02-01, so FileDate comes from the downloaded package.
    EXPECT_EQ(rs.field("FileDate").asDateTime(), at(QStringLiteral("2014-02-01 08:30:00")));
    EXPECT_EQ(rs.field("Grade").asInteger(), 7);
    EXPECT_EQ(rs.field("Subject").asInteger(), 3);
    EXPECT_EQ(rs.field("Version").asInteger(), 2);
    EXPECT_EQ(rs.field("ColumnType").asInteger(), 1);
    EXPECT_EQ(rs.field("CourceID").asString(), QStringLiteral("C-100"));
    EXPECT_EQ(rs.field("Title").asString(), QStringLiteral("课件一")); // the header's, not the list's
    // The stored size is the package's byte count, not the list's 1234.
    EXPECT_EQ(rs.field("FileSize").asInteger(), first.size());
    EXPECT_EQ(rs.field("DownLoadTime").asDateTime(), testNow());
    // DownDate is stored as FTPDownDate and CreateDate as PublishDate.
    EXPECT_EQ(rs.field("FTPDownDate").asDateTime(), at(QStringLiteral("2014-03-05 09:00:00")));
    EXPECT_EQ(rs.field("PublishDate").asDateTime(), at(QStringLiteral("2014-03-04 08:00:00")));
    EXPECT_TRUE(rs.field("ReplaceDate").isNull());
    EXPECT_EQ(rs.field("cswFileVersion").asInteger(), 2);
    EXPECT_EQ(rs.field("CStatus").asInteger(), 0);
    rs.next();
    EXPECT_EQ(rs.field("FileName").asString(), QStringLiteral("x.mer"));
    EXPECT_EQ(rs.field("LocalFileName").asString(), QStringLiteral("csw\\stu1\\4\\cswfiles\\x.mer"));
    EXPECT_EQ(rs.field("Grade").asInteger(), 11);
    EXPECT_EQ(rs.field("ReplaceDate").asDateTime(), at(QStringLiteral("2014-03-01 10:00:00")));
    EXPECT_TRUE(rs.field("cswFileVersion").isNull()); // "abc" reads as 1, which is not stored
    // The files land under the test folder at the relative place their rows name.
    EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/2013/05/abc.csw")), first);
    EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/4/cswfiles/x.mer")), second);
    // The count covers both stored items, and the step's busy bit is free again once it returns.
    EXPECT_EQ(stats.FKejianNum, 2);
    EXPECT_FALSE(g_SynBusy.contains(STKejian));

    // Each progress line starts with the server time followed by five spaces.
    const QString stamp = QStringLiteral("2014-03-05 14:22:07     ");
    const QString column1 = center->common()->GetColumnName(1);
    const QString column4 = center->common()->GetColumnName(4);
    // Without this guard, an empty name on both sides would still compare equal and the line check
    // would prove nothing about the column.
    ASSERT_FALSE(column1.isEmpty());
    // The step's first line comes before the server-time line, and the last item's line ends with
    // the step's closing text appended rather than a line of its own.
    EXPECT_EQ(center->progressLines(),
        (QStringList {stamp + QStringLiteral("第一步：准备下载课件"), stamp + QStringLiteral("获得服务器时间...完成!"),
            stamp + QStringLiteral("获得下载课件列表...完成!"), stamp + QStringLiteral("开始下载课件..."),
            stamp + column1 + QStringLiteral("       课件一  下载完成"),
            stamp + column4 + QStringLiteral("       课件二  下载完成完成!")}));
    // Download.log holds the reply under its title and the request as it was sent.
    EXPECT_TRUE(log(QStringLiteral("Download.log")).contains(QStringLiteral("Response : strData********:\r\n")));
    EXPECT_TRUE(log(QStringLiteral("Download.log")).contains(QStringLiteral("<GetCourseWareList><UserId>yz_7")));
}

// One row of the table below: what the list call answers and what the step must then show.
struct ReplyCase {
    const char *name;
    QString reply; // "!fault": the service answers with a fault
    // The value the step must return for that reply.
    StepResult result;
    const char *errorTitle; // logged in error.log, or nullptr
    bool exchangeLogged; // "Download.log"
    const char *listLine; // the progress line of the list request
};

// Every reply here ends with no CswFiles row and no package fetch, whatever it does to the logs
// and the progress lines.
TEST_F(CoursewareStepTest, RepliesThatStoreNothing)
{
    // By validItem's indexes, 3 is FileSize and 5 is CreateDate, so badSize, badDate and noSize
    // each spoil one field of a second item that follows a good one.
    const QString good = element(QStringLiteral("Item"), validItem(QStringLiteral("K1"), QStringLiteral("abc")));
    Fields badSize = validItem(QStringLiteral("K2"), QStringLiteral("def"));
    badSize[3].second = QStringLiteral("12a");
    Fields badDate = validItem(QStringLiteral("K2"), QStringLiteral("def"));
    badDate[5].second = QStringLiteral("yesterday");
    Fields noSize = validItem(QStringLiteral("K2"), QStringLiteral("def"));
    noSize.removeAt(3);
    // The empty reply is the only one whose list line differs from the completed form. An unclosed
    // Root returns ReplyNotXml. A fault writes nothing to Download.log and leaves the list line
    // with no ending.
    const ReplyCase cases[] = {
        {"empty reply", QString(), StepResult::Finished, nullptr, true, "获得下载课件列表...失败!"},
        {"blank reply", QStringLiteral("  "), StepResult::Finished, nullptr, true, "获得下载课件列表...完成!"},
        {"Result 1", listReply({good}, QStringLiteral(" 1 ")), StepResult::Finished, nullptr, true,
            "获得下载课件列表...完成!"},
        {"not XML", QStringLiteral("<Root><Result>0</Result>"), StepResult::ReplyNotXml, nullptr, true,
            "获得下载课件列表...完成!"},
        {"a size that is not a number drops the whole list",
            listReply({good, element(QStringLiteral("Item"), badSize)}), StepResult::Finished,
            "DownloadDailyCoursewares.xml", true, "获得下载课件列表...完成!"},
        {"a missing size drops the whole list", listReply({good, element(QStringLiteral("Item"), noSize)}),
            StepResult::Finished, "DownloadDailyCoursewares.xml", true, "获得下载课件列表...完成!"},
        {"a creation date that is no date drops the whole list",
            listReply({good, element(QStringLiteral("Item"), badDate)}), StepResult::Finished,
            "DownloadDailyCoursewares.xml", true, "获得下载课件列表...完成!"},
        {"service fault", QStringLiteral("!fault"), StepResult::Finished, "DownloadDailyCoursewares: ", false,
            "获得下载课件列表..."},
    };
    // Both files are served, so a zero fetch count in every case means the list was rejected
    // before any download, not that a download failed.
    platform.addFile(QStringLiteral("/Courseware/abc.csw"), package(header(3)));
    platform.addFile(QStringLiteral("/Courseware/def.csw"), package(header(3)));
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The logs and the platform's request record are emptied for each case, so each case's
        // checks see only its own run.
        dir.writeFile(QStringLiteral("log/error.log"), {});
        dir.writeFile(QStringLiteral("log/Download.log"), {});
        platform.clearLog();
        serveSoap({{QStringLiteral("GetCourseWareList"), c.reply}});

        auto center = makeCenter(true);
        EXPECT_EQ(center->DownloadDailyCoursewares(), c.result);

        // Each case's fresh center sends exactly one list request, since the record was cleared
        // above.
        EXPECT_EQ(soapRequests(QStringLiteral("GetCourseWareList")).size(), 1);
        EXPECT_EQ(courseGets(), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from CswFiles")), 0);
        EXPECT_FALSE(g_SynBusy.contains(STKejian));
        // In error.log each record's title is followed by "********:".
        if (c.errorTitle)
            EXPECT_TRUE(
                log(QStringLiteral("error.log")).contains(QLatin1String(c.errorTitle) + QStringLiteral("********:")))
                << log(QStringLiteral("error.log")).toStdString();
        else
            EXPECT_TRUE(log(QStringLiteral("error.log")).isEmpty()) << log(QStringLiteral("error.log")).toStdString();
        EXPECT_EQ(log(QStringLiteral("Download.log")).contains(QStringLiteral("Response : strData")), c.exchangeLogged);
        // The list line is the third progress line, so at(2) needs at least three lines.
        ASSERT_GE(center->progressLines().size(), 3);
        EXPECT_EQ(
            center->progressLines().at(2), QStringLiteral("2014-03-05 14:22:07     ") + QString::fromUtf8(c.listLine));
    }
}

// Without a server time, even OLD's dates are not sent: all three fields carry 1899-12-30
// 00:00:00, the zero date.
TEST_F(CoursewareStepTest, WithoutServerTimeTheRequestCarriesZeroDays)
{
    platform.removeRoute(QStringLiteral("/Interface/GetServerTime.ashx")); // 404
    exec(QStringLiteral("insert into CswFiles(UserId, FileId, FTPDownDate, PublishDate) values('stu1', 'OLD', :d, :d)"),
        {{QStringLiteral("d"), at(QStringLiteral("2014-03-01 10:00:00"))}});
    serveSoap({{QStringLiteral("GetCourseWareList"), listReply({})}});

    auto center = makeCenter();
    EXPECT_EQ(center->DownloadDailyCoursewares(), StepResult::Finished);
    EXPECT_EQ(soapRequests(QStringLiteral("GetCourseWareList")),
        QStringList {QStringLiteral("<GetCourseWareList><UserId>yz_7</UserId><PassWord>pw</PassWord>"
                                    "<BeginDate>1899-12-30 00:00:00</BeginDate>"
                                    "<EndDate>1899-12-30 00:00:00</EndDate>"
                                    "<SynBeginTime>1899-12-30 00:00:00</SynBeginTime></GetCourseWareList>")});
}

TEST_F(CoursewareStepTest, StoredDateAfterServerTimeStopsBeforeTheRequest)
{
    // The stored FTPDownDate is one second after the served server time, so BeginDate would pass
    // EndDate. The step then shows a message box and sends no list request, yet it still finishes
    // and frees its bit.
    exec(QStringLiteral("insert into CswFiles(UserId, FileId, FTPDownDate) values('stu1', 'OLD', :d)"),
        {{QStringLiteral("d"), at(QStringLiteral("2014-03-05 14:22:08"))}});
    serveSoap({{QStringLiteral("GetCourseWareList"), listReply({})}});

    auto center = makeCenter();
    EXPECT_EQ(center->DownloadDailyCoursewares(), StepResult::Finished);
    EXPECT_TRUE(soapRequests(QStringLiteral("GetCourseWareList")).isEmpty());
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("下载终止日期要大于开始日期")});
    EXPECT_FALSE(g_SynBusy.contains(STKejian));
}

TEST_F(CoursewareStepTest, RunningStepIsNotEnteredTwice)
{
    serveSoap({{QStringLiteral("GetCourseWareList"), listReply({})}});
    ASSERT_TRUE(g_SynBusy.tryAcquire(STKejian)); // as if another thread ran the step

    auto center = makeCenter(true);
    // The step gives up at once with AlreadyRunning: it asks for no server time, makes no list
    // call and writes no progress line.
    EXPECT_EQ(center->DownloadDailyCoursewares(), StepResult::AlreadyRunning);
    EXPECT_EQ(serverTimeRequests(), 0);
    EXPECT_TRUE(platform.requests(QStringLiteral("/WebService_pellwick.asmx")).isEmpty());
    EXPECT_TRUE(center->progressLines().isEmpty());
    EXPECT_TRUE(g_SynBusy.contains(STKejian)); // the other thread's bit stays
    // Frees the bit taken above, so later tests start with it clear.
    g_SynBusy.release(STKejian);
}

} // namespace
