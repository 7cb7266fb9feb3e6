// Teachers' replies: the request over the last 14 days, new and updated questions, reply
// pictures fetched only for rows that change, and the acknowledgement.
#include "tests/support/StepTestSupport.h"

#include "tests/support/DiskSyncs.h"

#include "client/data/Global.h"
#include "platform/base/JetDate.h"
#include "platform/db/Recordset.h"

#include <QFile>

#include <atomic>

using namespace sync_test;

namespace {

// Builds the fields of one Question element of a GetQuestions reply. The picture defaults to
// empty, and an empty ReplyAttach is what makes a run keep the picture already stored. Subject is
// numeric text; the "subject not a number" case overwrites it with set().
ItemFields answer(const QString &askDate, const QString &answerDate, const QString &picture = {})
{
    return {{QStringLiteral("AskDate"), askDate}, {QStringLiteral("Ask"), QStringLiteral("这题怎么做？")},
        {QStringLiteral("Subject"), QStringLiteral("3")}, {QStringLiteral("Answer"), QStringLiteral("先画图。")},
        {QStringLiteral("AnswerDate"), answerDate}, {QStringLiteral("ReplyAttach"), picture},
        {QStringLiteral("AskAttach"), QStringLiteral("q.png")}};
}

// Ask date shared by the served answers and by the rows the tests store, so a reply finds its
// stored question by AskDate.
const QString kAsked = QStringLiteral("2014-03-01 10:00:00");
const QString kAnswered = QStringLiteral("2014-03-02 11:00:00");
// Where the fake platform serves the reply picture. This is the ReplyQuesPicServer prefix set in
// the constructor, then the account folder, then the ReplyAttach name "a/b.jpg".
const QString kPicturePath = QStringLiteral("/ReplyPic/yz_7/a/b.jpg");
// ReplyAttach as the step writes it back into the row: a backslash path under Question, the user,
// the server's day and Reply, ending in the served name.
const QString kPictureRow = QStringLiteral("Question\\stu1\\20140305\\Reply\\a\\b.jpg");
// The same location as kPictureRow with forward slashes, relative to the test directory, for
// reading and removing the file.
const QString kPictureFile = QStringLiteral("Question/stu1/20140305/Reply/a/b.jpg");
const QString kAckPath = QStringLiteral("/Interface/DownloadComplete.ashx");
// Prefix of every progress line: the served server time followed by five blanks.
const QString kStamp = QStringLiteral("2014-03-05 14:22:07     ");

class TeacherReplyStepTest : public SyncFixture {
protected:
    // Fixes the server time so BeginDate, EndDate and the progress stamps are the same in every
    // run. The acknowledgement route answers "0" unless a test replaces it.
    TeacherReplyStepTest()
    {
        serveServerTime(QStringLiteral("2014-03-05 14:22:07"));
        // Reply pictures are fetched from the fake platform, so each GET can be counted with
        // pictureGets().
        setParam(QStringLiteral("ReplyQuesPicServer"), platform.url(QStringLiteral("/ReplyPic/")));
        platform.setReply("POST", kAckPath, testplatform::Reply::text(QStringLiteral("0")));
    }
    // Wraps each item as a Question element in a list reply to GetQuestions. The Result defaults
    // to "0", the value under which the replies are stored.
    void serve(const QList<ItemFields> &items, const QString &result = QStringLiteral("0"))
    {
        QStringList xml;
        for (const ItemFields &i : items)
            xml << xmlElement(QStringLiteral("Question"), i);
        serveSoap({{QStringLiteral("GetQuestions"), listReply(QStringLiteral("Questions"), xml, result)}});
    }
    // A question the student asked on this computer.
    void storeQuestion(const QDateTime &askDate, const QVariant &answerDate, const QVariant &replyAttach = {})
    {
        // The stored question has quesStatus 1. answerDate and replyAttach may be null QVariants,
        // which gives a question with no answer and no picture yet.
        exec(
            QStringLiteral("insert into Questions(UserId, Subject1, Ask, AskDate, quesStatus, AnswerDate, ReplyAttach) "
                           "values('stu1', 3, '我的问题', :a, 1, :d, :r)"),
            {{QStringLiteral("a"), askDate}, {QStringLiteral("d"), answerDate}, {QStringLiteral("r"), replyAttach}});
    }
    // Counts GETs of the reply picture over the whole test, across every center made in it.
    int pictureGets() const { return platform.requestCount(kPicturePath); }
    int acks() const { return platform.requestCount(kAckPath); }
};

// Follows one run end to end: the request, the picture file, the new row, the counters, the
// progress lines, the log and the acknowledgement.
TEST_F(TeacherReplyStepTest, RequestNewRowPictureAndAcknowledgement)
{
    // Stored answers move SynBeginTime but never the begin: always the last 14 days.
    storeQuestion(at(QStringLiteral("2014-02-01 08:00:00")), at(QStringLiteral("2014-03-04 12:00:00")));
    // The stored question has a different AskDate from the served answer, so this answer becomes a
    // new row rather than an update.
    platform.addFile(kPicturePath, "JPEG");
    serve({answer(kAsked, kAnswered, QStringLiteral("a/b.jpg"))});

    auto center = makeCenter(true);
    EXPECT_EQ(center->DownloadTeacherReply(), StepResult::Finished);

    // EndDate is the server time and BeginDate is 14 days before it at the same clock time.
    // SynBeginTime is the latest AnswerDate already stored, here the stored question's answer, and
    // it does not move BeginDate.
    EXPECT_EQ(soapRequests(QStringLiteral("GetQuestions")),
        QStringList {QStringLiteral("<DownLoad><UserId>yz_7</UserId><PassWord>pw</PassWord>"
                                    "<BeginDate>2014-02-19 14:22:07</BeginDate>"
                                    "<EndDate>2014-03-05 14:22:07</EndDate>"
                                    "<SynBeginTime>2014-03-04 12:00:00</SynBeginTime></DownLoad>")});
    EXPECT_EQ(dir.readFile(kPictureFile), QByteArray("JPEG"));
    db::Recordset rs;
    // Looks the new row up by its AskDate; exactly one row may have it.
    ASSERT_TRUE(rs.open(
        conn(), QStringLiteral("select * from Questions where AskDate=:a"), {{QStringLiteral("a"), at(kAsked)}}));
    ASSERT_EQ(rs.recordCount(), 1);
    rs.first();
    EXPECT_EQ(rs.field("UserId").asString(), QStringLiteral("stu1"));
    EXPECT_EQ(rs.field("Ask").asString(), QStringLiteral("这题怎么做？"));
    EXPECT_EQ(rs.field("Subject1").asInteger(), 3);
    EXPECT_EQ(rs.field("Answer").asString(), QStringLiteral("先画图。"));
    // AnswerDate is stored as a date and compared against the same parsed text.
    EXPECT_EQ(rs.field("AnswerDate").asDateTime(), at(kAnswered));
    // The reply picture's name is stored as the local path the file was saved under, not as the
    // name the platform sent.
    EXPECT_EQ(rs.field("ReplyAttach").asString(), kPictureRow);
    // quesStatus 2 marks an answer the student has not read; the later tests set 3 to stand for
    // "read".
    EXPECT_EQ(rs.field("quesStatus").asInteger(), 2);
    // AskAttach is rewritten the same way as ReplyAttach, under the Ask folder of the same day.
    EXPECT_EQ(rs.field("AskAttach").asString(), QStringLiteral("Question\\stu1\\20140305\\Ask\\q.png"));
    EXPECT_EQ(stats.FTeacherReplyNum, 1);
    // The step releases its busy flag when it ends.
    EXPECT_FALSE(g_SynBusy.contains(STTeacherReply));
    EXPECT_EQ(center->progressLines(),
        (QStringList {kStamp + QStringLiteral("获得服务器时间...完成!"),
            kStamp + QStringLiteral("第二步：准备下载  老师答疑内容"),
            kStamp + QStringLiteral("正在下载  老师答疑内容...下载  老师答疑内容  完成!")}));
    // The raw response is written to Download.log after a fixed heading.
    EXPECT_TRUE(
        log(QStringLiteral("Download.log")).contains(QStringLiteral("strResponse :  strData********:\r\n<Root>")));

    // Exactly one acknowledgement is posted. Its Data form field ends with the DownloadComplete
    // element for the account.
    const QList<testplatform::Request> posted = platform.requests(kAckPath);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted.first()
                    .formValue(QStringLiteral("Data"))
                    .endsWith(QStringLiteral("<DownloadComplete><UserId>yz_7</UserId></DownloadComplete>")))
        << posted.first().body.toStdString();
}

// A stored question is matched even though its AskDate carries milliseconds. It changes only when
// the answer date is new, and a picture is fetched only for a row the run writes.
TEST_F(TeacherReplyStepTest, StoredQuestionChangesOnlyWithANewAnswerAndPicturesOnlyForRowsWritten)
{
    // Stored with a fraction of a second the platform's text does not carry.
    storeQuestion(at(kAsked).addMSecs(400), QVariant());
    platform.addFile(kPicturePath, "JPEG");
    serve({answer(kAsked, kAnswered, QStringLiteral("a/b.jpg"))});

    // The 400 ms difference does not stop the match: there is still one row, and the asker's own
    // text is kept.
    EXPECT_EQ(makeCenter()->DownloadTeacherReply(), StepResult::Finished);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Questions")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select Ask from Questions")).toString(), QStringLiteral("我的问题"));
    // count() reads the single quesStatus value: 2, unread.
    EXPECT_EQ(count(QStringLiteral("select quesStatus from Questions")), 2);
    EXPECT_EQ(scalar(QStringLiteral("select ReplyAttach from Questions")).toString(), kPictureRow);
    EXPECT_EQ(pictureGets(), 1);

    // Read, then the same answer again (every run lists the last 14 days): nothing changes
    // and the picture is not fetched again.
    exec(QStringLiteral("update Questions set quesStatus=3"));
    // The same answer a second time leaves the row alone. The read state 3 survives, no picture is
    // fetched, and the reply counter does not grow.
    EXPECT_EQ(makeCenter()->DownloadTeacherReply(), StepResult::Finished);
    EXPECT_EQ(count(QStringLiteral("select quesStatus from Questions")), 3);
    EXPECT_EQ(pictureGets(), 1);
    // stats accumulates over every run in the test, so it counts rows written across runs, not per
    // run.
    EXPECT_EQ(stats.FTeacherReplyNum, 1);

    // A later answer, without a picture: unread again, the stored picture kept.
    serve({answer(kAsked, QStringLiteral("2014-03-04 09:30:00"))});
    // The answer date is later than the stored one, so the row is written again and goes back to
    // unread.
    EXPECT_EQ(makeCenter()->DownloadTeacherReply(), StepResult::Finished);
    EXPECT_EQ(count(QStringLiteral("select quesStatus from Questions")), 2);
    // AnswerDate is stored as a Jet day number, so it is compared with toJetDay of the new date.
    EXPECT_EQ(scalar(QStringLiteral("select AnswerDate from Questions")).toDouble(),
        base::toJetDay(at(QStringLiteral("2014-03-04 09:30:00"))));
    // The new answer has an empty ReplyAttach, so the stored picture path stays and nothing is
    // fetched.
    EXPECT_EQ(scalar(QStringLiteral("select ReplyAttach from Questions")).toString(), kPictureRow);
    EXPECT_EQ(pictureGets(), 1);
    EXPECT_EQ(stats.FTeacherReplyNum, 2);
    // One acknowledgement per run, the unchanged run included.
    EXPECT_EQ(acks(), 3);
}

// Each of three picture failures must leave no file, no message box and a line in error.log. The
// answer is still stored with a null ReplyAttach, and the following run brings the picture.
TEST_F(TeacherReplyStepTest, FailedPictureLeavesNoFileNoBoxAndArrivesNextRun)
{
    enum Failure { Missing, CutOff, NotFlushed };
    struct Case {
        const char *name;
        Failure failure;
    };
    for (const Case c : {Case {"missing on the server", Missing}, Case {"cut off", CutOff},
             Case {"cannot reach the disk", NotFlushed}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with no rows, an empty error log, no picture file, no picture route and
        // no recorded requests.
        exec(QStringLiteral("delete from Questions"));
        dir.writeFile(QStringLiteral("log/error.log"), {});
        QFile::remove(dir.file(kPictureFile));
        platform.removeRoute(kPicturePath);
        platform.clearLog();
        // Missing keeps the route removed, so the GET finds nothing.
        if (c.failure != Missing)
            platform.addFile(kPicturePath, QByteArray(4000, 'x'));
        if (c.failure == CutOff)
            platform.setFault(kPicturePath, testplatform::Fault::CutOff, 1);
        serve({answer(kAsked, kAnswered, QStringLiteral("a/b.jpg"))});

        auto center = makeCenter(true);
        // The file arrives whole, but writing it to disk is made to fail.
        if (c.failure == NotFlushed)
            center->downloadMgr().FlushDisk = [](const QString &) { return false; };
        EXPECT_EQ(center->DownloadTeacherReply(), StepResult::Finished);
        // A failed picture leaves no partial file behind.
        EXPECT_FALSE(exists(kPictureFile));
        EXPECT_TRUE(boxes.texts().isEmpty());
        EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral("下载老师回复图片失败！")));
        // The answer is stored; its picture is still to come.
        EXPECT_EQ(count(QStringLiteral("select quesStatus from Questions")), 2);
        // A null ReplyAttach is what marks the picture as still to come.
        EXPECT_TRUE(scalar(QStringLiteral("select ReplyAttach from Questions")).isNull());
        // A picture failure does not turn the step's outcome line into an error.
        EXPECT_EQ(center->progressLines().last(),
            kStamp + QStringLiteral("正在下载  老师答疑内容...下载  老师答疑内容  完成!"));

        // Read in between; the next run fetches the picture and leaves the read state alone.
        exec(QStringLiteral("update Questions set quesStatus=3"));
        platform.clearFault(kPicturePath);
        platform.addFile(kPicturePath, "JPEG");
        // The answer date is the same as before, yet the row is taken up again because its picture
        // is missing. The picture arrives, and quesStatus keeps the 3 set in between.
        EXPECT_EQ(makeCenter()->DownloadTeacherReply(), StepResult::Finished);
        EXPECT_EQ(dir.readFile(kPictureFile), QByteArray("JPEG"));
        EXPECT_EQ(scalar(QStringLiteral("select ReplyAttach from Questions")).toString(), kPictureRow);
        EXPECT_EQ(count(QStringLiteral("select quesStatus from Questions")), 3);
        // Once the picture is stored, a further run fetches nothing.
        const int gets = pictureGets();
        EXPECT_EQ(makeCenter()->DownloadTeacherReply(), StepResult::Finished);
        EXPECT_EQ(pictureGets(), gets);
        EXPECT_TRUE(boxes.texts().isEmpty());
    }
}

// While the reply picture is being fetched, another connection must be able to start a write.
TEST_F(TeacherReplyStepTest, PictureFetchHoldsNoDatabaseLock)
{
    // Stays -1 if the handler never runs, so a skipped fetch fails the check instead of passing.
    auto lockFree = std::make_shared<std::atomic<int>>(-1);
    platform.setHandler(kPicturePath, [lockFree](const testplatform::Request &) {
        lockFree->store(writeLockFree() ? 1 : 0);
        return testplatform::Reply::bytes("JPEG");
    });
    // The first answer has no picture and the second has one, so a row is already being written in
    // the run when the fetch happens.
    serve({answer(QStringLiteral("2014-02-28 10:00:00"), kAnswered),
        answer(kAsked, kAnswered, QStringLiteral("a/b.jpg"))});
    EXPECT_EQ(makeCenter()->DownloadTeacherReply(), StepResult::Finished);
    EXPECT_EQ(lockFree->load(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Questions")), 2);
}

// A stored question with an old answer and an old picture receives a newer answer with no picture
// name.
TEST_F(TeacherReplyStepTest, EmptyPictureNameKeepsTheStoredPicture)
{
    // The stored answer is older than kAnswered, so the served answer counts as new.
    storeQuestion(at(kAsked), at(QStringLiteral("2014-03-01 12:00:00")), QStringLiteral("Question\\stu1\\old.jpg"));
    serve({answer(kAsked, kAnswered)});
    // The answer text and unread state are replaced, while ReplyAttach keeps the old path because
    // the new name is empty.
    EXPECT_EQ(makeCenter()->DownloadTeacherReply(), StepResult::Finished);
    EXPECT_EQ(scalar(QStringLiteral("select ReplyAttach from Questions")).toString(),
        QStringLiteral("Question\\stu1\\old.jpg"));
    EXPECT_EQ(scalar(QStringLiteral("select Answer from Questions")).toString(), QStringLiteral("先画图。"));
    EXPECT_EQ(count(QStringLiteral("select quesStatus from Questions")), 2);
}

// None of these replies stores a row, posts an acknowledgement or keeps the busy flag.
TEST_F(TeacherReplyStepTest, RepliesThatStoreNothingAreNotAcknowledged)
{
    // An answer date that does not parse.
    ItemFields badDate = answer(QStringLiteral("2014-03-03 10:00:00"), QStringLiteral("later"));
    // Same ask date as badDate. The subject becomes text that is not a number.
    ItemFields badSubject = answer(QStringLiteral("2014-03-03 10:00:00"), kAnswered);
    set(badSubject, QStringLiteral("Subject"), QStringLiteral("数学"));
    // errorTitle null means error.log must stay empty. Otherwise it must hold that title followed
    // by "********:".
    const struct {
        const char *name;
        QString reply; // "!fault": the service fails
        const char *errorTitle;
        const char *line; // the step's last progress line
    } cases[] = {
        {"service fault", QStringLiteral("!fault"), "DownloadTeacherReply: ", "正在下载  老师答疑内容..."},
        {"empty reply", QString(), nullptr, "正在下载  老师答疑内容..."},
        {"not XML", QStringLiteral("<Root><Result>0</Result>"),
            "DownloadTeacherReply.XML: ", "正在下载  老师答疑内容..."},
        {"Result 1",
            listReply(QStringLiteral("Questions"), {xmlElement(QStringLiteral("Q"), answer(kAsked, kAnswered))},
                QStringLiteral("1")),
            nullptr, "正在下载  老师答疑内容..."},
        // The first answer would be stored; the second does not convert, so neither is.
        {"answer date not a date",
            listReply(QStringLiteral("Questions"),
                {xmlElement(QStringLiteral("Q"), answer(kAsked, kAnswered)), xmlElement(QStringLiteral("Q"), badDate)}),
            "DownloadTeacherReply: ", "正在下载  老师答疑内容...下载  老师答疑内容  出错!"},
        {"subject not a number",
            listReply(QStringLiteral("Questions"),
                {xmlElement(QStringLiteral("Q"), answer(kAsked, kAnswered)),
                    xmlElement(QStringLiteral("Q"), badSubject)}),
            "DownloadTeacherReply: ", "正在下载  老师答疑内容...下载  老师答疑内容  出错!"},
    };
    // Each case uses a new center with a fresh error log and its own reply.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dir.writeFile(QStringLiteral("log/error.log"), {});
        serveSoap({{QStringLiteral("GetQuestions"), c.reply}});
        auto center = makeCenter(true);
        EXPECT_EQ(center->DownloadTeacherReply(), StepResult::Finished);
        // In the two-answer cases the first answer would convert, but one bad answer stores
        // neither of them.
        EXPECT_EQ(count(QStringLiteral("select count(*) from Questions")), 0);
        EXPECT_EQ(acks(), 0);
        // Service and parse failures leave the last line at "downloading…" without an outcome. A
        // conversion failure adds the error outcome.
        EXPECT_EQ(center->progressLines().last(), kStamp + QString::fromUtf8(c.line));
        const QString errors = log(QStringLiteral("error.log"));
        if (c.errorTitle)
            EXPECT_TRUE(errors.contains(QString::fromUtf8(c.errorTitle) + QStringLiteral("********:")))
                << errors.toStdString();
        else
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        EXPECT_FALSE(g_SynBusy.contains(STTeacherReply));
    }
}

// The platform drops what is acknowledged: the replies' rows are on the disk first, and a
// disk that did not take them sends no acknowledgment.
TEST_F(TeacherReplyStepTest, RepliesAreOnTheDiskBeforeTheAcknowledgment)
{
    // Runs once with the disk taking the sync and once with it refusing.
    for (const bool diskFails : {false, true}) {
        SCOPED_TRACE(diskFails ? "the disk refuses the sync" : "the disk takes it");
        exec(QStringLiteral("delete from Questions"));
        dir.writeFile(QStringLiteral("log/error.log"), {});
        // Acknowledgements accumulate over the loop, so each iteration compares against its own
        // starting count.
        const int acked = acks();
        testing_support::DiskSyncs syncs;
        serve({answer(kAsked, kAnswered)});
        auto center = makeCenter(true);
        // The watch condition is true only until this run posts its acknowledgement.
        syncs.watch([&] { return acks() == acked; });
        syncs.failSyncs(diskFails);
        EXPECT_EQ(center->DownloadTeacherReply(), StepResult::Finished);
        syncs.failSyncs(false);

        // The rows are stored even when the sync fails; only the acknowledgement is withheld.
        EXPECT_EQ(count(QStringLiteral("select count(*) from Questions")), 1); // stored all the same
        EXPECT_EQ(acks(), acked + (diskFails ? 0 : 1));
        EXPECT_EQ(syncs.logSyncedBeforeStep(), !diskFails);
        EXPECT_EQ(log(QStringLiteral("error.log")).contains(QStringLiteral("not brought to the disk")), diskFails);
        // A failed sync is logged and turns the step's last line into an error line.
        EXPECT_EQ(center->progressLines().last().endsWith(QStringLiteral("出错!")), diskFails);
    }
}

// A database write failure on the second answer undoes the first, and nothing is acknowledged or
// counted.
TEST_F(TeacherReplyStepTest, AWriteFailureRollsBackTheWholeReply)
{
    // The trigger aborts any insert whose AskDate, a Jet day number, is past a cut-off between the
    // two ask dates. The cut-off is spliced in as text because a create trigger statement takes no
    // bound parameters.
    exec(
        QStringLiteral("create trigger failSecond before insert on Questions when new.AskDate>:d "
                       "begin select raise(abort, 'disk full'); end")
            .replace(QStringLiteral(":d"), QString::number(base::toJetDay(at(QStringLiteral("2014-03-02 00:00:00"))))));
    // The first answer is before the cut-off and would be inserted; the second is after it and
    // aborts.
    serve({answer(kAsked, kAnswered), answer(QStringLiteral("2014-03-03 10:00:00"), kAnswered)});
    EXPECT_EQ(makeCenter()->DownloadTeacherReply(), StepResult::Finished);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Questions")), 0);
    EXPECT_EQ(acks(), 0);
    EXPECT_EQ(stats.FTeacherReplyNum, 0);
}

} // namespace
