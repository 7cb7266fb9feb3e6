// Homework, recommended reading and class notices: requests, row mapping, one transaction
// per reply, and reading attachments fetched outside it.
#include "tests/support/StepTestSupport.h"

#include "client/data/Global.h"
#include "platform/db/Recordset.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <atomic>
#include <functional>

using namespace sync_test;

namespace {

// Nine fields of a homework item. Content is HTML-escaped here and is stored unescaped as "做练习
// <一>", and FileName "a@b@c" is stored as a\b\c.
ItemFields homework(int pkid)
{
    return {{QStringLiteral("PkId"), QString::number(pkid)}, {QStringLiteral("Subject"), QStringLiteral("3")},
        {QStringLiteral("Title"), QStringLiteral("作业%1").arg(pkid)},
        {QStringLiteral("Content"), QStringLiteral("做练习 <一>").toHtmlEscaped()},
        {QStringLiteral("PublishMan"), QStringLiteral("王老师")},
        {QStringLiteral("CreateDate"), QStringLiteral("2014-03-04 08:00:00")},
        {QStringLiteral("DownDate"), QStringLiteral("2014-03-05 09:00:00")},
        {QStringLiteral("FileName"), QStringLiteral("a@b@c")}, {QStringLiteral("ColumnType"), QStringLiteral("1")}};
}

// A reading item whose attachment path is empty by default, which stores no local file.
ItemFields reading(int pkid, const QString &attachment = {})
{
    return {{QStringLiteral("PkId"), QString::number(pkid)},
        {QStringLiteral("Title"), QStringLiteral("读物%1").arg(pkid)},
        {QStringLiteral("ContentInfo"), QStringLiteral("内容")},
        {QStringLiteral("TeacherName"), QStringLiteral("李老师")},
        {QStringLiteral("DownDate"), QStringLiteral("2014-03-05 09:00:00")},
        {QStringLiteral("CreateDate"), QStringLiteral("2014-03-04 08:00:00")},
        {QStringLiteral("AttachmentPath"), attachment}};
}

// A notice item whose "Autor" and "Body" are stored as PublishMan and Content.
ItemFields notice(int pkid)
{
    return {{QStringLiteral("PkId"), QString::number(pkid)},
        {QStringLiteral("Title"), QStringLiteral("公告%1").arg(pkid)}, {QStringLiteral("Body"), QStringLiteral("正文")},
        {QStringLiteral("Autor"), QStringLiteral("班主任")},
        {QStringLiteral("CreateDate"), QStringLiteral("2014-03-04 08:00:00")},
        {QStringLiteral("DownDate"), QStringLiteral("2014-03-05 09:00:00")}};
}

// What differs between the three steps, for the cases they share.
struct Kind {
    // Shown in SCOPED_TRACE.
    const char *name;
    TSynType type;
    // The SOAP operation whose served reply serve() replaces.
    const char *operation;
    // The element that wraps the items in the reply.
    const char *list;
    // The table the step writes.
    const char *table;
    // Builds a valid item for a PkId.
    ItemFields (*item)(int);
    // The step, called on a center through ->*.
    StepResult (TDownloadCenter::*step)();
    // The error.log title used when an item is rejected, before the "********:" separator;
    // homework's title ends in ": " and the other two have none.
    const char *itemTitle;
    // The last progress line after a reply that is not stored.
    const char *failedLine;
};

// Adapts reading(), whose second parameter does not fit the ItemFields (*)(int) pointer that Kind
// holds.
ItemFields readingItem(int pkid)
{
    return reading(pkid);
}

// One row per step; the shared tests loop over all three.
const Kind kKinds[] = {
    {"homework", STHomework, "GetHomework", "Homework", "Homework", homework, &TDownloadCenter::DownLoadHomework,
        "DownLoadHomework: ", "正在下载  作业...下载  作业  失败!"},
    {"reading", STReCommandReading, "GetRecommandation", "Recommandation", "RecommandReading", readingItem,
        &TDownloadCenter::DownloadReadingBook, "DownloadReadingBook", "正在下载  推荐阅读...下载  推荐阅读  失败!"},
    {"notices", STClassNotice, "GetAnnouncement", "Announcement", "ClassNotice", notice,
        &TDownloadCenter::DownloadClassNotice, "DownloadClassNotice", "正在下载  班级公告...下载  班级公告  失败!"},
};

// The server time and five spaces that start each progress line.
const QString kStamp = QStringLiteral("2014-03-05 14:22:07     ");

class HomeworkStepsTest : public SyncFixture {
protected:
    HomeworkStepsTest()
    {
        serveServerTime(QStringLiteral("2014-03-05 14:22:07"));
        // No trailing "/": the listed paths begin with one.
        setParam(QStringLiteral("ReadingFtpServer"), platform.url(QStringLiteral("/Reading")));
    }

    // A reply for the kind, with the items wrapped in its list element under the given Result.
    QString list(const Kind &k, const QStringList &items, const QString &result = QStringLiteral("0"))
    {
        return listReply(QString::fromLatin1(k.list), items, result);
    }
    static QString item(const ItemFields &fields) { return xmlElement(QStringLiteral("Item"), fields); }
    // Replaces the served reply for this kind's operation only.
    void serve(const Kind &k, const QString &reply) { serveSoap({{QString::fromLatin1(k.operation), reply}}); }
    // Runs the kind's step on the given center, or on a fresh default one when none is passed.
    StepResult run(const Kind &k, std::unique_ptr<TDownloadCenter> center = {})
    {
        if (!center)
            center = makeCenter();
        return (center.get()->*k.step)();
    }
    // Every row of the kind's table, whichever user owns it.
    int rows(const Kind &k) { return count(QStringLiteral("select count(*) from %1").arg(QLatin1String(k.table))); }
    // The BeginDate of the step's last request.
    QString lastBegin(const Kind &k)
    {
        const QStringList sent = soapRequests(QString::fromLatin1(k.operation));
        const QString xml = sent.isEmpty() ? QString() : sent.last();
        // 11 is the length of "<BeginDate>", so "<BeginDate>2014-03-01 10:00:00</BeginDate>"
        // yields the date; when no request was sent, the string is empty and so is the result.
        const int b = xml.indexOf(QStringLiteral("<BeginDate>")) + 11;
        return xml.mid(b, xml.indexOf(QStringLiteral("</BeginDate>")) - b);
    }
    // Counts the requests under /Reading/, which are the attachment fetches.
    int readingGets() const
    {
        int n = 0;
        for (const auto &r : platform.requests())
            n += r.path.startsWith(QLatin1String("/Reading/")) ? 1 : 0;
        return n;
    }
};

TEST_F(HomeworkStepsTest, HomeworkRequestAndRowMapping)
{
    // Dates go out in one fixed form whatever the machine's locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // Row PKID 1 sets BeginDate from its FtpDownDate and SynBeginTime from its PublishDate.
    exec(QStringLiteral("insert into Homework(UserId, PKID, FtpDownDate, PublishDate) values('stu1', 1, :d, :p)"),
        {{QStringLiteral("d"), at(QStringLiteral("2014-03-01 10:00:00"))},
            {QStringLiteral("p"), at(QStringLiteral("2014-02-28 09:00:00"))}});
    // A blank Subject and an empty FileName are both stored as null; the item's element is named
    // Work and is still read.
    ItemFields bare = homework(3);
    set(set(bare, QStringLiteral("Subject"), QStringLiteral(" ")), QStringLiteral("FileName"), QString());
    // A DownDate equal to the server time is kept; one second later (PKID 5) is not.
    ItemFields atNow = homework(4);
    set(atNow, QStringLiteral("DownDate"), QStringLiteral("2014-03-05 14:22:07"));
    ItemFields future = homework(5);
    set(future, QStringLiteral("DownDate"), QStringLiteral("2014-03-05 14:22:08"));
    serveSoap({{QStringLiteral("GetHomework"),
        listReply(QStringLiteral("Homework"),
            {xmlElement(QStringLiteral("Item"), homework(2)), xmlElement(QStringLiteral("Work"), bare),
                xmlElement(QStringLiteral("Item"), atNow), xmlElement(QStringLiteral("Item"), future)})}});

    auto center = makeCenter(true);
    const StepResult result = center->DownLoadHomework();
    // Restored right after the step and before any check, so a failing check cannot leave the
    // locale set for later tests.
    QLocale::setDefault(previous);
    EXPECT_EQ(result, StepResult::Finished);

    // The homework request's root is HomeWork, with the same fields in the same order as the
    // courseware request.
    EXPECT_EQ(soapRequests(QStringLiteral("GetHomework")),
        QStringList {QStringLiteral("<HomeWork><UserId>yz_7</UserId><PassWord>pw</PassWord>"
                                    "<BeginDate>2014-03-01 10:00:00</BeginDate>"
                                    "<EndDate>2014-03-05 14:22:07</EndDate>"
                                    "<SynBeginTime>2014-02-28 09:00:00</SynBeginTime></HomeWork>")});
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select * from Homework where PKID>1 order by PKID")));
    ASSERT_EQ(rs.recordCount(), 3); // 5 is published for later
    rs.first();
    EXPECT_EQ(rs.field("UserId").asString(), QStringLiteral("stu1"));
    EXPECT_EQ(rs.field("PKID").asInteger(), 2);
    EXPECT_EQ(rs.field("Subject").asInteger(), 3);
    EXPECT_EQ(rs.field("Title").asString(), QStringLiteral("作业2"));
    // The escaped Content from the reply is stored unescaped.
    EXPECT_EQ(rs.field("Content").asString(), QStringLiteral("做练习 <一>"));
    EXPECT_EQ(rs.field("PublishMan").asString(), QStringLiteral("王老师"));
    EXPECT_EQ(rs.field("PublishDate").asDateTime(), at(QStringLiteral("2014-03-04 08:00:00")));
    EXPECT_EQ(rs.field("FtpDownDate").asDateTime(), at(QStringLiteral("2014-03-05 09:00:00")));
    EXPECT_EQ(rs.field("FileName").asString(), QStringLiteral("a\\b\\c"));
    EXPECT_EQ(rs.field("ColumnType").asInteger(), 1);
    EXPECT_EQ(rs.field("CStatus").asInteger(), 0);
    rs.next();
    EXPECT_TRUE(rs.field("Subject").isNull());
    EXPECT_TRUE(rs.field("FileName").isNull());
    // All three stored items are counted.
    EXPECT_EQ(stats.FHomeworkNum, 3);
    EXPECT_FALSE(g_SynBusy.contains(STHomework));
    // Here the server-time line comes first, then the step's preparation line, then a single
    // closing line.
    EXPECT_EQ(center->progressLines(),
        (QStringList {kStamp + QStringLiteral("获得服务器时间...完成!"),
            kStamp + QStringLiteral("第三步：准备下载  作业"),
            kStamp + QStringLiteral("正在下载  作业...下载  作业  完成!")}));
    // The reply is logged under its title, Result included.
    const QString exchange = log(QStringLiteral("Download.log"));
    EXPECT_TRUE(exchange.contains(QStringLiteral("Response : strData********:\r\n<Root><Result>0")))
        << exchange.toStdString();
}

TEST_F(HomeworkStepsTest, ReadingAttachmentsGoOutAsGbkAndLandBelowTheDayFolder)
{
    // A name with Chinese characters, a space and "#" must go out as GBK.
    const QString attachment = QStringLiteral("/资料/阅读 #1.doc");
    // gbkRoute gives the route that the GBK-encoded path matches.
    platform.addFile(gbkRoute(QStringLiteral("/Reading") + attachment), "DOC-BYTES");
    platform.addFile(QStringLiteral("/Reading/res/a.doc"), "A");
    // Items 3 and 4 have a blank attachment path and none at all; neither causes a fetch.
    serveSoap({{QStringLiteral("GetRecommandation"),
        listReply(QStringLiteral("Recommandation"),
            {xmlElement(QStringLiteral("Item"), reading(1, attachment)),
                xmlElement(QStringLiteral("Item"), reading(2, QStringLiteral("/res/a.doc"))),
                xmlElement(QStringLiteral("Item"), reading(3, QStringLiteral("  "))),
                xmlElement(QStringLiteral("Item"), without(reading(4), QStringLiteral("AttachmentPath")))})}});

    auto center = makeCenter(true);
    EXPECT_EQ(center->DownloadReadingBook(), StepResult::Finished);

    // With no stored row, BeginDate is the server time less 14 days (2014-03-05 14:22:07 back to
    // 2014-02-19 14:22:07), and SynBeginTime is the zero date.
    EXPECT_EQ(soapRequests(QStringLiteral("GetRecommandation")),
        QStringList {QStringLiteral("<Recommandation><UserId>yz_7</UserId><PassWord>pw</PassWord>"
                                    "<BeginDate>2014-02-19 14:22:07</BeginDate>"
                                    "<EndDate>2014-03-05 14:22:07</EndDate>"
                                    "<SynBeginTime>1899-12-30 00:00:00</SynBeginTime></Recommandation>")});
    const QList<testplatform::Request> gets = platform.requests(gbkRoute(QStringLiteral("/Reading") + attachment));
    ASSERT_EQ(gets.size(), 1);
    // The target carries the name's GBK bytes percent-encoded, the space and "#" included.
    EXPECT_EQ(gets.first().target, QByteArray("/Reading/%D7%CA%C1%CF/%D4%C4%B6%C1%20%231.doc"));
    // Only the two real attachments are fetched.
    EXPECT_EQ(readingGets(), 2);

    const QString first = QStringLiteral("RecommandRead\\stu1\\2014-03-05\\资料\\阅读 #1.doc");
    EXPECT_EQ(dir.readFile(first), QByteArray("DOC-BYTES"));
    EXPECT_EQ(dir.readFile(QStringLiteral("RecommandRead/stu1/2014-03-05/res/a.doc")), QByteArray("A"));
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select * from RecommandReading order by PKID")));
    ASSERT_EQ(rs.recordCount(), 4);
    rs.first();
    EXPECT_EQ(rs.field("UserId").asString(), QStringLiteral("stu1"));
    EXPECT_EQ(rs.field("Title").asString(), QStringLiteral("读物1"));
    EXPECT_EQ(rs.field("Content").asString(), QStringLiteral("内容"));
    EXPECT_EQ(rs.field("PublishMan").asString(), QStringLiteral("李老师"));
    EXPECT_EQ(rs.field("FtpDownDate").asDateTime(), at(QStringLiteral("2014-03-05 09:00:00")));
    EXPECT_EQ(rs.field("PublishDate").asDateTime(), at(QStringLiteral("2014-03-04 08:00:00")));
    EXPECT_EQ(rs.field("readStatus").asInteger(), 0);
    // AttachFile and LocalFileName both hold the local path.
    EXPECT_EQ(rs.field("AttachFile").asString(), first);
    EXPECT_EQ(rs.field("LocalFileName").asString(), first);
    rs.next();
    EXPECT_EQ(rs.field("LocalFileName").asString(), QStringLiteral("RecommandRead\\stu1\\2014-03-05\\res\\a.doc"));
    // Items 3 and 4, with a blank or missing path, keep both fields null.
    for (int i = 0; i < 2; ++i) {
        rs.next();
        EXPECT_TRUE(rs.field("AttachFile").isNull());
        EXPECT_TRUE(rs.field("LocalFileName").isNull());
    }
    // Items without an attachment are counted too.
    EXPECT_EQ(stats.FRecommandReadNum, 4);
    EXPECT_EQ(center->progressLines().last(), kStamp + QStringLiteral("正在下载  推荐阅读...下载  推荐阅读  完成!"));
    // The reading step logs its exchange under a different title from the courseware and homework
    // steps.
    EXPECT_TRUE(log(QStringLiteral("Download.log"))
                    .contains(QStringLiteral("strData : strResponse********:\r\n<Recommandation>")));
}

TEST_F(HomeworkStepsTest, NoticeRequestHasEmptyWindowAndRowsAreReplacedAsUnread)
{
    exec(QStringLiteral("insert into ClassNotice(UserId, PKID, FtpDownDate, PublishDate) values('stu1', 9, :d, :p)"),
        {{QStringLiteral("d"), at(QStringLiteral("2014-03-01 10:00:00"))},
            {QStringLiteral("p"), at(QStringLiteral("2014-02-28 09:00:00"))}});
    // The item element here is named A, and it is still stored.
    serveSoap({{QStringLiteral("GetAnnouncement"),
        listReply(QStringLiteral("Announcement"), {xmlElement(QStringLiteral("A"), notice(1))})}});

    auto center = makeCenter(true);
    EXPECT_EQ(center->DownloadClassNotice(), StepResult::Finished);
    // Notices go out with an empty BeginDate and EndDate; only SynBeginTime, taken from the stored
    // row's PublishDate, bounds the request.
    EXPECT_EQ(soapRequests(QStringLiteral("GetAnnouncement")),
        QStringList {QStringLiteral("<Announcement><UserId>yz_7</UserId><PassWord>pw</PassWord>"
                                    "<BeginDate></BeginDate><EndDate></EndDate>"
                                    "<SynBeginTime>2014-02-28 09:00:00</SynBeginTime></Announcement>")});
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select * from ClassNotice where PKID=1")));
    ASSERT_EQ(rs.recordCount(), 1);
    rs.first();
    EXPECT_EQ(rs.field("Title").asString(), QStringLiteral("公告1"));
    EXPECT_EQ(rs.field("Content").asString(), QStringLiteral("正文"));
    EXPECT_EQ(rs.field("PublishMan").asString(), QStringLiteral("班主任"));
    EXPECT_EQ(rs.field("PublishDate").asDateTime(), at(QStringLiteral("2014-03-04 08:00:00")));
    EXPECT_EQ(rs.field("FtpDownDate").asDateTime(), at(QStringLiteral("2014-03-05 09:00:00")));
    // mid(1) drops the server-time line.
    EXPECT_EQ(center->progressLines().mid(1),
        (QStringList {kStamp + QStringLiteral("第六步：准备下载  班级公告"),
            kStamp + QStringLiteral("正在下载  班级公告...下载  班级公告  完成!")}));

    // Read, then listed again: one row, unread again. The same for every kind.
    exec(QStringLiteral("update ClassNotice set readStatus=1"));
    // A second run with the same reply replaces the read row instead of adding one.
    EXPECT_EQ(makeCenter()->DownloadClassNotice(), StepResult::Finished);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ClassNotice where PKID=1")), 1);
    // count() here yields the selected readStatus, which is back to 0.
    EXPECT_EQ(count(QStringLiteral("select readStatus from ClassNotice where PKID=1")), 0);
    // stats lives in the fixture, so both runs add to it: 1 + 1.
    EXPECT_EQ(stats.FClassNoticeNum, 2);
}

// A reply is stored whole or not at all, and a reply not stored leaves the date window where
// it was: the next run asks for the same items again and completes them.
TEST_F(HomeworkStepsTest, AFailureAnywhereInAReplyStoresNoneOfIt)
{
    // One way to make a reply fail partway through.
    struct Failure {
        const char *name;
        // Prepares the database if needed and returns the reply; in every case items 2 and 4 are
        // valid and item 3 fails.
        std::function<QString(const Kind &)> setUp; // the reply
        const char *title; // of the error record
    };
    // Item 3 without a PkId; an insert trigger that aborts on PKID 3; and a stored PKID 3 whose
    // delete aborts, so it can be neither searched for nor removed.
    const Failure failures[] = {
        {"an item that does not convert",
            [this](const Kind &k) {
                return list(k, {item(k.item(2)), item(without(k.item(3), QStringLiteral("PkId"))), item(k.item(4))});
            },
            nullptr},
        {"a row that cannot be written",
            [this](const Kind &k) {
                exec(QStringLiteral("create trigger failInsert before insert on %1 when new.PKID=3 "
                                    "begin select raise(abort, 'disk full'); end")
                         .arg(QLatin1String(k.table)));
                return list(k, {item(k.item(2)), item(k.item(3)), item(k.item(4))});
            },
            nullptr},
        {"a stored row that cannot be searched or removed",
            [this](const Kind &k) {
                exec(QStringLiteral("insert into %1(UserId, PKID, FtpDownDate) values('stu1', 3, :d)")
                         .arg(QLatin1String(k.table)),
                    {{QStringLiteral("d"), at(QStringLiteral("2014-03-01 10:00:00"))}});
                exec(QStringLiteral("create trigger failDelete before delete on %1 when old.PKID=3 "
                                    "begin select raise(abort, 'locked'); end")
                         .arg(QLatin1String(k.table)));
                return list(k, {item(k.item(2)), item(k.item(3)), item(k.item(4))});
            },
            "DownLoadHomework.search.PkId"},
    };
    // Every kind is tried with every failure.
    for (const Kind &k : kKinds) {
        for (const Failure &f : failures) {
            SCOPED_TRACE(std::string(k.name) + ": " + f.name);
            // Clears the table and any trigger left by the previous pass.
            exec(QStringLiteral("delete from %1").arg(QLatin1String(k.table)));
            exec(QStringLiteral("drop trigger if exists failInsert"));
            exec(QStringLiteral("drop trigger if exists failDelete"));
            dir.writeFile(QStringLiteral("log/error.log"), {});
            platform.clearLog();
            serve(k, f.setUp(k));
            // 0, or 1 when the failure stored a PKID 3 first.
            const int before = rows(k);

            auto center = makeCenter(true);
            EXPECT_EQ((center.get()->*k.step)(), StepResult::Finished);
            // Item 2, though valid and ahead of the failure, is rolled back with the rest.
            EXPECT_EQ(rows(k), before);
            EXPECT_EQ(center->progressLines().last(), kStamp + QString::fromUtf8(k.failedLine));
            // Only homework reports the delete failure under its own title; every other kind and
            // failure uses the kind's item title.
            const QString title = QString::fromUtf8(f.title && k.type == STHomework ? f.title : k.itemTitle);
            EXPECT_TRUE(log(QStringLiteral("error.log")).contains(title + QStringLiteral("********:")))
                << log(QStringLiteral("error.log")).toStdString();
            // A reply that is not stored shows no box.
            EXPECT_TRUE(boxes.texts().isEmpty());
            EXPECT_FALSE(g_SynBusy.contains(k.type));

            // The next run, with the fault gone, asks from the same begin and stores it all.
            const QString begin = lastBegin(k);
            exec(QStringLiteral("drop trigger if exists failInsert"));
            exec(QStringLiteral("drop trigger if exists failDelete"));
            // The same three items, with no fault this time.
            serve(k, list(k, {item(k.item(2)), item(k.item(3)), item(k.item(4))}));
            EXPECT_EQ(run(k), StepResult::Finished);
            EXPECT_EQ(lastBegin(k), begin);
            EXPECT_EQ(
                count(QStringLiteral("select count(*) from %1 where PKID in (2, 3, 4)").arg(QLatin1String(k.table))),
                3);
        }
    }
}

TEST_F(HomeworkStepsTest, RepliesWithNothingToStore)
{
    for (const Kind &k : kKinds) {
        // The title each step writes when its call fails.
        const QString callTitle = k.type == STHomework ? QStringLiteral("DownLoadHomework: ")
            : k.type == STReCommandReading             ? QStringLiteral("DownloadReadingBook: ")
                                                       : QStringLiteral("DownloadClassNotice: ");
        // For example "DownLoadHomework: " becomes "DownLoadHomework-xml: ", the title for a reply
        // that is not XML.
        const QString xmlTitle = callTitle.left(callTitle.size() - 2) + QStringLiteral("-xml: ");
        // Only an empty list writes Download.log here; the fault, the empty reply, Result 1 and
        // the reply that is not XML leave it empty.
        const struct {
            const char *name;
            QString reply;
            QString errorTitle;
            bool exchangeLogged;
        } cases[] = {
            {"service fault", QStringLiteral("!fault"), callTitle, false},
            {"empty reply", QString(), QString(), false},
            {"Result 1", list(k, {item(k.item(2))}, QStringLiteral(" 1 ")), QString(), false},
            {"not XML", QStringLiteral("<Root><Result>0</Result>"), xmlTitle, false},
            {"empty list", list(k, {}), QString(), true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.name);
            dir.writeFile(QStringLiteral("log/error.log"), {});
            dir.writeFile(QStringLiteral("log/Download.log"), {});
            serve(k, c.reply);
            auto center = makeCenter(true);
            EXPECT_EQ((center.get()->*k.step)(), StepResult::Finished);
            EXPECT_EQ(rows(k), 0);
            const QString errors = log(QStringLiteral("error.log"));
            if (c.errorTitle.isEmpty())
                EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
            else
                EXPECT_TRUE(errors.contains(c.errorTitle + QStringLiteral("********:"))) << errors.toStdString();
            EXPECT_EQ(!log(QStringLiteral("Download.log")).isEmpty(), c.exchangeLogged);
            EXPECT_FALSE(g_SynBusy.contains(k.type));
        }
    }
}

// Shows a box as the fixture's fake does, noting first what the database allowed meanwhile.
class WatchingBox final : public win::IMessageBoxBackend {
public:
    // Installs itself as the backend at once; the destructor hands the backend back to the
    // fixture's fake, so this object must be destroyed before that fake.
    WatchingBox(testing_support::FakeMessageBox &fake, std::function<void()> watch)
        : m_fake(fake), m_watch(std::move(watch))
    {
        win::setMessageBoxBackend(this);
    }
    ~WatchingBox() override { win::setMessageBoxBackend(&m_fake); }
    int show(const win::MessageBoxRequest &request) override
    {
        // Runs the watch first, while the step is still waiting on the box, then lets the fake
        // record and answer it.
        m_watch();
        return m_fake.show(request);
    }

private:
    testing_support::FakeMessageBox &m_fake;
    std::function<void()> m_watch;
};

TEST_F(HomeworkStepsTest, FailedAttachmentLeavesNoFileAsksOnceAndArrivesNextRun)
{
    const QString path = QStringLiteral("/Reading/res/a.doc");
    const QString relative = QStringLiteral("RecommandRead/stu1/2014-03-05/res/a.doc");
    // The box text: a prompt, CRLF, then the attachment's full URL.
    const QString askedFor = QStringLiteral("请确认资源文件是否存在！\r\n") + platform.url(path);
    // While the box is up the reply's rows are stored and nothing holds the database.
    QList<QPair<int, bool>> whileAsking; // rows stored, write lock free
    // For each box, records the stored row count and whether the write lock is free at that
    // moment.
    const WatchingBox watching(boxes, [&] {
        whileAsking.append({count(QStringLiteral("select count(*) from RecommandReading")), writeLockFree()});
    });
    struct Case {
        const char *name;
        std::function<void()> breakIt;
    };
    // Missing means no route serves the path; cut off means a 4000-byte file served with a CutOff
    // fault.
    const Case cases[] = {
        {"missing on the server", [] {}},
        {"cut off",
            [&] {
                platform.addFile(path, QByteArray(4000, 'x'));
                platform.setFault(path, testplatform::Fault::CutOff, 1);
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at the test time, since each case moves the clock a minute on.
        clock.set(testNow());
        exec(QStringLiteral("delete from RecommandReading"));
        // Removes the file and the route that the previous case may have left.
        QFile::remove(dir.file(relative));
        platform.removeRoute(path);
        dir.writeFile(QStringLiteral("log/error.log"), {});
        boxes.clear();
        whileAsking.clear();
        c.breakIt();
        serveSoap({{QStringLiteral("GetRecommandation"),
            listReply(QStringLiteral("Recommandation"),
                {xmlElement(QStringLiteral("Item"), reading(1, QStringLiteral("/res/a.doc"))),
                    xmlElement(QStringLiteral("Item"), reading(2))})}});

        auto center = makeCenter(true);
        EXPECT_EQ(center->DownloadReadingBook(), StepResult::Finished);
        // The failed fetch leaves no partial file.
        EXPECT_FALSE(exists(relative));
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown().first().text, askedFor);
        EXPECT_EQ(boxes.shown().first().caption, QCoreApplication::applicationName());
        // Exactly one box, shown after both rows were stored and while the lock was free.
        EXPECT_EQ(whileAsking, (QList<QPair<int, bool>> {{2, true}}));
        EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral("推荐阅读资源： ********:")))
            << log(QStringLiteral("error.log")).toStdString();
        // The rows are stored and name the attachment's place.
        EXPECT_EQ(count(QStringLiteral("select count(*) from RecommandReading")), 2);
        // The row names the local place even though the file is missing.
        EXPECT_EQ(scalar(QStringLiteral("select LocalFileName from RecommandReading where PKID=1")).toString(),
            QStringLiteral("RecommandRead\\stu1\\2014-03-05\\res\\a.doc"));
        EXPECT_EQ(
            center->progressLines().last(), kStamp + QStringLiteral("正在下载  推荐阅读...下载  推荐阅读  完成!"));

        // The next run no longer lists the item; its attachment is fetched again, and while it
        // is still missing that is only logged: the student was asked once.
        platform.clearFault(path);
        platform.removeRoute(path);
        clock.advanceMs(60000);
        // This reply lists nothing, so the retry comes from the stored row alone.
        serveSoap({{QStringLiteral("GetRecommandation"), listReply(QStringLiteral("Recommandation"), {})}});
        platform.clearLog();
        EXPECT_EQ(makeCenter()->DownloadReadingBook(), StepResult::Finished);
        // One retry and no second box.
        EXPECT_EQ(readingGets(), 1);
        EXPECT_EQ(boxes.shown().size(), 1);

        // Once there, it arrives, once.
        platform.addFile(path, "A-DOC");
        platform.clearLog();
        EXPECT_EQ(makeCenter()->DownloadReadingBook(), StepResult::Finished);
        EXPECT_EQ(dir.readFile(relative), QByteArray("A-DOC"));
        EXPECT_EQ(readingGets(), 1);
        // The record was not cleared since the last run, so a count still at 1 means this run
        // fetched nothing.
        EXPECT_EQ(makeCenter()->DownloadReadingBook(), StepResult::Finished);
        EXPECT_EQ(readingGets(), 1);
        EXPECT_EQ(boxes.shown().size(), 1);
    }
}

TEST_F(HomeworkStepsTest, AttachmentFetchHoldsNoDatabaseLock)
{
    // While the attachment downloads, a second writer (the paper window saving a result)
    // gets the database at once.
    auto lockFree = std::make_shared<std::atomic<int>>(-1);
    platform.setHandler(QStringLiteral("/Reading/res/a.doc"), [lockFree](const testplatform::Request &) {
        // Samples writeLockFree() while the attachment is being served.
        lockFree->store(writeLockFree() ? 1 : 0);
        return testplatform::Reply::bytes("A");
    });
    // A stored reading item the reply replaces: its old row must survive until the new one is
    // written in the same transaction.
    exec(QStringLiteral("insert into RecommandReading(UserId, PKID, Title) values('stu1', 1, 'old')"));
    serveSoap({{QStringLiteral("GetRecommandation"),
        listReply(QStringLiteral("Recommandation"),
            {xmlElement(QStringLiteral("Item"), reading(1, QStringLiteral("/res/a.doc")))})}});
    EXPECT_EQ(makeCenter()->DownloadReadingBook(), StepResult::Finished);
    EXPECT_EQ(lockFree->load(), 1);
    // After the run, the old title has been replaced by the reply's.
    EXPECT_EQ(
        scalar(QStringLiteral("select Title from RecommandReading where PKID=1")).toString(), QStringLiteral("读物1"));
}

TEST_F(HomeworkStepsTest, AttachmentNameThatLeavesItsFolderIsRefused)
{
    // One path climbs out of the attachment folder and one names no file.
    serveSoap({{QStringLiteral("GetRecommandation"),
        listReply(QStringLiteral("Recommandation"),
            {xmlElement(QStringLiteral("Item"), reading(1, QStringLiteral("/../../../evil.txt"))),
                xmlElement(QStringLiteral("Item"), reading(2, QStringLiteral("/")))})}});
    // Served so that the zero count below proves no request was made.
    platform.addFile(QStringLiteral("/evil.txt"), "X");
    EXPECT_EQ(makeCenter()->DownloadReadingBook(), StepResult::Finished);
    EXPECT_EQ(readingGets(), 0);
    EXPECT_EQ(platform.requestCount(QStringLiteral("/evil.txt")), 0);
    // Both rows are still stored, with no local file.
    EXPECT_EQ(count(QStringLiteral("select count(*) from RecommandReading where LocalFileName is null")), 2);
    EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral("refused file name")));
}

} // namespace
