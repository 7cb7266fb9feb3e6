// The paper step: its request, the reading of the paper list and what reaches the manager.
#include "tests/support/StepTestSupport.h"

#include "client/data/Global.h"
#include "platform/db/Recordset.h"

#include <atomic>

using namespace sync_test;

namespace {

// Builds one question's fields. Epeq_Serial is the code mod 10, so code 11 gives serial 1 and code
// 12 gives serial 2, the values read back from PaperQuestion. EQ_Zkg defaults to "1", and a case
// can pass another value or an empty one.
ItemFields questionFields(int code, const QString &file, const QString &zkg = QStringLiteral("1"))
{
    return {{QStringLiteral("EQ_Code"), QString::number(code)},
        {QStringLiteral("Epeq_Serial"), QString::number(code % 10)},
        {QStringLiteral("Epeq_Point"), QStringLiteral("5")}, {QStringLiteral("EQ_FtpPath"), QStringLiteral("2014@03")},
        {QStringLiteral("EQ_FtpFileName"), file}, {QStringLiteral("EQ_Zkg"), zkg}};
}

// Joins one Q element per field set, in list order. An empty list gives an empty string, which a
// paper can carry as its Questions text.
QString questions(const QList<ItemFields> &qs)
{
    QString s;
    for (const ItemFields &q : qs)
        s += xmlElement(QStringLiteral("Q"), q);
    return s;
}

// A complete Paper record whose values are all fixed except EP_Code, the finger key "FK-<code>"
// and the Questions text. DownDate is 09:00 on the server's day, before the served 14:22:07, so
// such a paper is due in the first run.
ItemFields paperFields(int code, const QString &questionList)
{
    return {{QStringLiteral("DownDate"), QStringLiteral("2014-03-05 09:00:00")},
        {QStringLiteral("EP_Code"), QString::number(code)}, {QStringLiteral("Subject_Id"), QStringLiteral("3")},
        {QStringLiteral("Grade_Id"), QStringLiteral("7")}, {QStringLiteral("EP_Title"), QStringLiteral("期中测试")},
        {QStringLiteral("EP_Count"), QStringLiteral("2")}, {QStringLiteral("EP_FileSize"), QStringLiteral("999")},
        {QStringLiteral("EP_FTPFileName"), QStringLiteral("p.xml")},
        {QStringLiteral("EP_FTPFileLocal"), QStringLiteral("local")},
        {QStringLiteral("EP_ExamTime"), QStringLiteral("45")}, {QStringLiteral("EP_TotalPoints"), QStringLiteral("10")},
        {QStringLiteral("CreateDate"), QStringLiteral("2014-03-04 08:00:00")},
        {QStringLiteral("EP_FingerKey"), QStringLiteral("FK-%1").arg(code)},
        {QStringLiteral("EP_CreateTime"), QStringLiteral("2014-03-01 07:06:05")},
        {QStringLiteral("EP_Author"), QStringLiteral("李老师")}, {QStringLiteral("Questions"), questionList}};
}

QString paper(const ItemFields &fields)
{
    return xmlElement(QStringLiteral("Paper"), fields);
}

// Two questions, 11 on q1.xml and 12 on q2.xml, both under EQ_FtpPath "2014@03". The fixture
// serves these files at /Question/2014/03/, so a stored paper using this list costs exactly two
// question fetches.
const QString kQuestions = questions(
    {questionFields(11, QStringLiteral("q1.xml")), questionFields(12, QStringLiteral("q2.xml"), QStringLiteral("2"))});

class PaperStepTest : public SyncFixture {
protected:
    PaperStepTest()
    {
        // This server time is also the stamp that starts every expected progress line.
        serveServerTime(QStringLiteral("2014-03-05 14:22:07"));
        // Serves q1.xml and q2.xml as small UTF-8 paper documents, each holding one question of
        // type 1.
        for (int i = 1; i <= 2; ++i)
            platform.addFile(QStringLiteral("/Question/2014/03/q%1.xml").arg(i),
                QStringLiteral("<paper><question type=\"1\" id=\"1\">题%1</question></paper>").arg(i).toUtf8());
    }
    // Every GetExaminationPaper SOAP call is answered with the given reply text.
    void serve(const QString &reply) { serveSoap({{QStringLiteral("GetExaminationPaper"), reply}}); }
    // Counts the platform requests for question files. This shows which papers got as far as
    // fetching their questions, without needing to look at the database.
    int questionGets() const
    {
        int n = 0;
        for (const auto &r : platform.requests())
            n += r.path.startsWith(QLatin1String("/Question/")) ? 1 : 0;
        return n;
    }
};

TEST_F(PaperStepTest, ExactRequestAndPaperMapping)
{
    // The student's stored paper 1 supplies the window. Its FTPDownDate becomes BeginDate and its
    // PublishDate becomes SynBeginTime in the request checked below.
    exec(QStringLiteral("insert into Papers(UserId, EP_Code, FTPDownDate, PublishDate) values('stu1', 1, :d, :p)"),
        {{QStringLiteral("d"), at(QStringLiteral("2014-03-01 10:00:00"))},
            {QStringLiteral("p"), at(QStringLiteral("2014-02-28 09:00:00"))}});
    // EP_FileSize "12k" does not stop the paper from being stored; the column reads back as 0.
    ItemFields lenient = paperFields(77, kQuestions);
    set(lenient, QStringLiteral("EP_FileSize"), QStringLiteral("12k")); // not a number: 0
    // DownDate 14:23:07 is one minute after the served server time 14:22:07, so this paper is
    // skipped in the first run.
    ItemFields later = paperFields(78, kQuestions);
    set(later, QStringLiteral("DownDate"), QStringLiteral("2014-03-05 14:23:07")); // a minute ahead
    serve(listReply(QStringLiteral("PaperList"), {paper(lenient), paper(later)}));

    auto center = makeCenter(true);
    EXPECT_EQ(center->DownloadPaper(), StepResult::Finished);

    // EndDate is the server time, not the local clock. Subject is sent as 0.
    EXPECT_EQ(soapRequests(QStringLiteral("GetExaminationPaper")),
        QStringList {QStringLiteral("<ExaminationPaper><UserId>yz_7</UserId><PassWord>pw</PassWord>"
                                    "<BeginDate>2014-03-01 10:00:00</BeginDate>"
                                    "<EndDate>2014-03-05 14:22:07</EndDate>"
                                    "<SynBeginTime>2014-02-28 09:00:00</SynBeginTime>"
                                    "<Subject>0</Subject></ExaminationPaper>")});
    EXPECT_EQ(serverTimeRequests(), 1);
    // Both fetches belong to paper 77; paper 78 uses the same two files, so a third fetch would
    // mean it was stored too early.
    EXPECT_EQ(questionGets(), 2); // the later paper is left for a later run

    db::Recordset rs;
    // Excluding the seeded row 1 leaves only what this run stored.
    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select * from Papers where EP_Code<>1")));
    ASSERT_EQ(rs.recordCount(), 1);
    rs.first();
    EXPECT_EQ(rs.field("UserId").asString(), QStringLiteral("stu1"));
    EXPECT_EQ(rs.field("EP_Code").asInteger(), 77);
    EXPECT_EQ(rs.field("Subject").asInteger(), 3);
    EXPECT_EQ(rs.field("Grade").asInteger(), 7);
    // ColumnType 5 follows from the questions: kQuestions has one question with EQ_Zkg "2".
    EXPECT_EQ(rs.field("ColumnType").asInteger(), 5); // one subjective question
    EXPECT_EQ(rs.field("EP_Title").asString(), QStringLiteral("期中测试"));
    EXPECT_EQ(rs.field("EP_Count").asInteger(), 2);
    EXPECT_EQ(rs.field("EP_FileSize").asInteger(), 0);
    EXPECT_EQ(rs.field("EP_FTPFileName").asString(), QStringLiteral("p.xml"));
    EXPECT_EQ(rs.field("EP_FTPFileLocal").asString(), QStringLiteral("local"));
    EXPECT_EQ(rs.field("EP_ExamTime").asInteger(), 45);
    EXPECT_EQ(rs.field("EP_TotalPoints").asInteger(), 10);
    // PublishDate is taken from CreateDate, and FtpDownDate from DownDate.
    EXPECT_EQ(rs.field("PublishDate").asDateTime(), at(QStringLiteral("2014-03-04 08:00:00")));
    EXPECT_EQ(rs.field("FtpDownDate").asDateTime(), at(QStringLiteral("2014-03-05 09:00:00")));
    EXPECT_EQ(rs.field("EP_FingerKey").asString(), QStringLiteral("FK-77"));
    EXPECT_EQ(rs.field("FileID").asString(), QStringLiteral("77"));
    // The path is Paper, user, Subject_Id 3, DownDate's day 20140305, the code 77, then
    // csw\77.csw. It is stored with backslashes, while the file itself is found with forward
    // slashes.
    EXPECT_EQ(rs.field("LocalFileName").asString(), QStringLiteral("Paper\\stu1\\3\\20140305\\77\\csw\\77.csw"));
    EXPECT_TRUE(exists(QStringLiteral("Paper/stu1/3/20140305/77/csw/77.csw")));

    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select * from PaperQuestion where EP_Code=77 order by EQ_Code")));
    ASSERT_EQ(rs.recordCount(), 2);
    rs.first();
    EXPECT_EQ(rs.field("EQ_Code").asInteger(), 11);
    EXPECT_EQ(rs.field("Epeq_Serial").asInteger(), 1);
    EXPECT_EQ(rs.field("Epeq_Point").asInteger(), 5);
    EXPECT_EQ(rs.field("EQ_FtpPath").asString(), QStringLiteral("2014@03"));
    EXPECT_EQ(rs.field("EQ_FtpFileName").asString(), QStringLiteral("q1.xml"));
    // Question files sit in a qcsw folder beside the paper's csw folder and keep their server file
    // names.
    EXPECT_EQ(rs.field("LocalFileName").asString(), QStringLiteral("Paper\\stu1\\3\\20140305\\77\\qcsw\\q1.xml"));
    EXPECT_EQ(stats.FPaperNum, 1);
    // The busy flag for STPaper is released again once the step finishes.
    EXPECT_FALSE(g_SynBusy.contains(STPaper));

    // Each progress line is the server time followed by five spaces.
    const QString stamp = QStringLiteral("2014-03-05 14:22:07     ");
    EXPECT_EQ(center->progressLines(),
        (QStringList {stamp + QStringLiteral("第四步：准备下载试卷"), stamp + QStringLiteral("获得服务器时间...完成!"),
            stamp + QStringLiteral("获得下载试卷列表...完成!"), stamp + QStringLiteral("开始下载试卷...完成!")}));
    EXPECT_TRUE(log(QStringLiteral("Download.log")).contains(QStringLiteral("Response : strData********:\r\n")));

    // The paper published for later arrives once the clock has passed its date.
    clock.advanceMs(120000);
    serveServerTime(QStringLiteral("2014-03-05 14:24:07"));
    EXPECT_EQ(makeCenter()->DownloadPaper(), StepResult::Finished);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=78")), 1);
    // Paper 77 is listed again in the second reply but still appears only once.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=77")), 1);
}

// One reply the step must survive while storing nothing.
struct PaperReplyCase {
    const char *name;
    QString reply; // "!fault": the service answers with a fault
    // errorTitle must appear in error.log followed by "********:". When it is nullptr, error.log
    // must stay empty.
    const char *errorTitle; // in error.log, or nullptr
    const char *errorText; // that record's text holds this
    // This is the expected third progress line, the one reporting the paper list.
    const char *listLine;
};

TEST_F(PaperStepTest, RepliesThatStoreNothing)
{
    // Each case with a bad paper also lists this good paper 77. A store count of 0 then shows that
    // one bad paper keeps the whole list from being stored.
    const QString good = paper(paperFields(77, kQuestions));
    ItemFields badTime = paperFields(78, kQuestions);
    set(badTime, QStringLiteral("EP_ExamTime"), QStringLiteral("45m"));
    // Without EP_Code, the error text shows an empty value and no code after the date.
    ItemFields noCode = without(paperFields(78, kQuestions), QStringLiteral("EP_Code"));
    ItemFields badDate = paperFields(78, kQuestions);
    set(badDate, QStringLiteral("EP_CreateTime"), QStringLiteral("soon"));
    const ItemFields badQuestion = paperFields(78,
        questions({questionFields(11, QStringLiteral("q1.xml")), questionFields(12, QStringLiteral("q2.xml"), {})}));
    const PaperReplyCase cases[] = {
        {"empty reply", QString(), nullptr, nullptr, "获得下载试卷列表...失败!"},
        {"Result 1", listReply(QStringLiteral("PaperList"), {good}, QStringLiteral(" 1 ")), nullptr, nullptr,
            "获得下载试卷列表...完成!"},
        {"not XML", QStringLiteral("<Root><Result>0</Result>"), "DownloadPaper", "<ExaminationPaper>",
            "获得下载试卷列表...完成!"},
        {"exam time not a number", listReply(QStringLiteral("PaperList"), {good, paper(badTime)}),
            "downloadPaper: ", "'45m' is not a valid integer value2014-03-05 09:00:0078", "获得下载试卷列表...完成!"},
        {"paper code missing", listReply(QStringLiteral("PaperList"), {good, paper(noCode)}),
            "downloadPaper: ", "'' is not a valid integer value2014-03-05 09:00:00", "获得下载试卷列表...完成!"},
        {"creation time not a date", listReply(QStringLiteral("PaperList"), {good, paper(badDate)}),
            "downloadPaper: ", "'soon' is not a valid date and time", "获得下载试卷列表...完成!"},
        {"question kind missing", listReply(QStringLiteral("PaperList"), {good, paper(badQuestion)}),
            "downloadPaper: ", "'' is not a valid integer value", "获得下载试卷列表...完成!"},
        {"service fault", QStringLiteral("!fault"), "DownloadPaper", "<ExaminationPaper>", "获得下载试卷列表..."},
    };
    for (const PaperReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // error.log and the platform's log are emptied before each case. That way the log check
        // and the request counts below see only this case.
        dir.writeFile(QStringLiteral("log/error.log"), {});
        platform.clearLog();
        serve(c.reply);

        auto center = makeCenter(true);
        EXPECT_EQ(center->DownloadPaper(), StepResult::Finished);

        EXPECT_EQ(soapRequests(QStringLiteral("GetExaminationPaper")).size(), 1);
        // No case gets as far as fetching questions, not even for the good paper.
        EXPECT_EQ(questionGets(), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Papers")), 0);
        EXPECT_FALSE(g_SynBusy.contains(STPaper));
        const QString errors = log(QStringLiteral("error.log"));
        if (c.errorTitle) {
            EXPECT_TRUE(errors.contains(QString::fromUtf8(c.errorTitle) + QStringLiteral("********:")))
                << errors.toStdString();
            EXPECT_TRUE(errors.contains(QString::fromUtf8(c.errorText))) << errors.toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        }
        ASSERT_GE(center->progressLines().size(), 3);
        EXPECT_EQ(
            center->progressLines().at(2), QStringLiteral("2014-03-05 14:22:07     ") + QString::fromUtf8(c.listLine));
        // None of these replies opens a message box.
        EXPECT_TRUE(boxes.texts().isEmpty());
    }
}

TEST_F(PaperStepTest, PaperWithoutQuestionsIsListedButNeverStored)
{
    // One paper has no Questions element at all and the other has an empty one. Neither is stored,
    // and no courseware file is written.
    ItemFields none = without(paperFields(77, {}), QStringLiteral("Questions"));
    serve(listReply(QStringLiteral("PaperList"), {paper(none), paper(paperFields(79, {}))}));
    EXPECT_EQ(makeCenter()->DownloadPaper(), StepResult::Finished);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers")), 0);
    EXPECT_FALSE(exists(QStringLiteral("Paper/stu1/3/20140305/77/csw/77.csw")));
}

TEST_F(PaperStepTest, StoredDateAfterServerTimeStopsBeforeTheRequest)
{
    // The stored FTPDownDate is one second after the server time, so the window's begin is later
    // than its end.
    exec(QStringLiteral("insert into Papers(UserId, EP_Code, FTPDownDate) values('stu1', 1, :d)"),
        {{QStringLiteral("d"), at(QStringLiteral("2014-03-05 14:22:08"))}});
    serve(listReply(QStringLiteral("PaperList"), {}));
    EXPECT_EQ(makeCenter()->DownloadPaper(), StepResult::Finished);
    EXPECT_TRUE(soapRequests(QStringLiteral("GetExaminationPaper")).isEmpty());
    // The step reports the reversed window in a message box, sends no paper request and still
    // frees its busy flag.
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("下载终止日期要大于开始日期")});
    EXPECT_FALSE(g_SynBusy.contains(STPaper));
}

TEST_F(PaperStepTest, QuestionFetchHoldsNoDatabaseLock)
{
    // The second paper's questions may arrive while the first is stored; that store must
    // end without waiting for them, so the lock comes free while the fetch is held up.
    auto lockFree = std::make_shared<std::atomic<int>>(-1);
    // Both papers share kQuestions, so q2.xml is fetched once for each paper. The last fetch
    // decides the stored value.
    platform.setHandler(QStringLiteral("/Question/2014/03/q2.xml"), [lockFree](const testplatform::Request &) {
        lockFree->store(writeLockFree(20000) ? 1 : 0);
        return testplatform::Reply::bytes("<paper><question type=\"1\" id=\"1\">题2</question></paper>");
    });
    serve(listReply(
        QStringLiteral("PaperList"), {paper(paperFields(76, kQuestions)), paper(paperFields(77, kQuestions))}));
    EXPECT_EQ(makeCenter()->DownloadPaper(), StepResult::Finished);
    EXPECT_EQ(lockFree->load(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers")), 2);
}

TEST_F(PaperStepTest, RunningStepIsNotEnteredTwice)
{
    serve(listReply(QStringLiteral("PaperList"), {}));
    ASSERT_TRUE(g_SynBusy.tryAcquire(STPaper));
    // With STPaper already held, the step returns at once: no server time request is sent and the
    // flag stays held.
    EXPECT_EQ(makeCenter()->DownloadPaper(), StepResult::AlreadyRunning);
    EXPECT_EQ(serverTimeRequests(), 0);
    EXPECT_TRUE(g_SynBusy.contains(STPaper));
    // The test releases the flag it took itself.
    g_SynBusy.release(STPaper);
}

} // namespace
