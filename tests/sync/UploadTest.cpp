// The result uploads: the texts sent, the upload flags before, during and after a post, the
// cut of long texts and answers, and question pictures going by FTP first.
#include "tests/support/SyncFixture.h"

#include "client/data/CommonNet.h"
#include "client/data/Global.h"
#include "client/remote/FtpUpDown.h"
#include "platform/db/Recordset.h"
#include "tests/support/FtpServer.h"
#include "tools/testplatform/PlatformRoutes.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QUrl>

#include <optional>

// Readable failures for texts.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace sync_test;
using UploadResult = TDownloadCenter::UploadResult;

namespace {

// Every posted Data value must start with this declaration; lastText() strips it off.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
const QString kUpload = QString::fromLatin1(testplatform::kUploadPath);
const QString kUploadPaper = QString::fromLatin1(testplatform::kUploadPaperPath);
// Folder inside the FTP server's root where question pictures of account yz_7 land.
const QString kPictureFolder = QStringLiteral("web/files.tavinor.example/question/yz_7");

// Turns seconds into a fraction of a day, the unit of the stored Jet day values. For example, 65 s
// gives 65/86400 ≈ 0.000752, and the uploads send it back as CostTime 65.
double seconds(int s)
{
    return s / 86400.0;
}

// "key=flag" of every row of the upload tables (all users), in a fixed order.
QString flagMap(db::Connection &c)
{
    // Each row becomes a table letter, its key and its flag, with null shown as "null". Keys are
    // joined without a separator, so user stu1 and knowledge 11 read "K:stu111". Questions use
    // quesStatus as their flag.
    static const char *const queries[] = {
        "select 'R:'||PKID||'='||ifnull(IsUploaded,'null') from TestResult order by PKID",
        "select 'D:'||ID||'='||ifnull(IsUploaded,'null') from TestDetail order by ID",
        "select 'T:'||ID||'='||ifnull(IsUploaded,'null') from TestTrack order by ID",
        "select 'K:'||UserId||KnowledgeId||'='||ifnull(IsUploaded,'null') from KnowledgeToUpload order by UserId, "
        "KnowledgeId",
        "select 'A:'||UserId||AbilityIndex||'='||ifnull(IsUploaded,'null') from AbilityToUpload order by UserId, "
        "AbilityIndex",
        "select 'Q:'||UserId||Subject1||'='||ifnull(quesStatus,'null') from Questions order by UserId, Subject1",
    };
    QStringList out;
    for (const char *q : queries) {
        db::Recordset rs;
        // A failed query replaces the whole map with its error in angle brackets, so any
        // comparison against it fails visibly.
        if (!rs.open(c, QString::fromLatin1(q)))
            return QStringLiteral("<%1>").arg(rs.lastError());
        // Rows are appended in query order, so two maps match only if every flag is the same.
        for (rs.first(); !rs.eof(); rs.next())
            out << rs.field(0).asString();
    }
    return out.join(QLatin1Char(' '));
}

// What the platform saw while a text was on its way.
struct Seen {
    mutable QMutex mutex;
    QString flags; // flagMap() from a connection of its own
    bool writerFree = false; // another connection could begin a write transaction at once
    // What the test's extra callback returned at that moment, such as the contents of an uploaded
    // picture.
    QString extra;

    void record(const QString &f, bool free, const QString &e = {})
    {
        QMutexLocker lock(&mutex);
        flags = f;
        writerFree = free;
        extra = e;
    }
};

// Looks at the database on a connection of its own, so it sees only what the upload has committed.
// With busy_timeout 0, beginTransaction fails at once instead of waiting if another connection
// holds the write lock.
void observe(Seen &seen, const std::function<QString()> &extra = {})
{
    db::Connection c;
    if (!openProgramDatabase(c)) {
        // Without a database there is nothing to report: a marker in place of the flags, and "not
        // free".
        seen.record(QStringLiteral("<no database>"), false);
        return;
    }
    c.execute(QStringLiteral("PRAGMA busy_timeout=0"), {});
    const bool free = c.beginTransaction();
    // The probe transaction is rolled back at once so it never blocks the upload it is watching.
    if (free)
        c.rollback();
    seen.record(flagMap(c), free, extra ? extra() : QString());
}

class UploadTest : public SyncFixture {
protected:
    // Saves the FTP setting so the destructor can restore it.
    UploadTest()
    {
        m_previousFtp = qgetenv("CORVELLO_FTP");
        // No test may reach the real FTP server; a test that needs one starts its own.
        pointFtpAt(QStringLiteral("127.0.0.1"), testing_support::unusedLocalPort());
    }
    // Undoes the shared state the tests change: busy flags held, for example, by
    // EachUploadReturnsAtOnceWhileEitherRuns; the default locale set by the courseware test; and
    // the FTP environment variable.
    ~UploadTest() override
    {
        g_SynBusy.clear();
        QLocale::setDefault(QLocale::c());
        // qgetenv gives a null array for an unset variable, which is told apart from one set to an
        // empty value.
        if (m_previousFtp.isNull())
            qunsetenv("CORVELLO_FTP");
        else
            qputenv("CORVELLO_FTP", m_previousFtp);
    }

    static void pointFtpAt(const QString &host, int port)
    {
        // The FTP target is given as "host:port".
        qputenv("CORVELLO_FTP", QStringLiteral("%1:%2").arg(host).arg(port).toUtf8());
    }

    // The platform answers every upload with reply, after looking at the database.
    void serveUploads(const testplatform::Reply &reply, const std::function<QString()> &extra = {})
    {
        // Both upload paths get the same handler, so one setup serves either upload. The handler
        // observes the database before it answers, while the post is still open.
        for (const QString &path : {kUpload, kUploadPaper})
            platform.setHandler(path, [this, reply, extra](const testplatform::Request &) {
                observe(seen, extra);
                return reply;
            });
    }
    void accept(const std::function<QString()> &extra = {})
    {
        // kUploadAccepted is the platform's reply for a stored upload.
        serveUploads(testplatform::Reply::xml(QString::fromLatin1(testplatform::kUploadAccepted)), extra);
    }

    // The document of the last post to path, without its declaration.
    QString lastText(const QString &path) const
    {
        const QList<testplatform::Request> posts = platform.requests(path);
        // A readable marker instead of a crash when a test expects a post that never came.
        if (posts.isEmpty())
            return QStringLiteral("<nothing posted>");
        QString data = posts.last().formValue(QStringLiteral("Data"));
        EXPECT_TRUE(data.startsWith(kDeclaration)) << data.left(80).toStdString();
        return data.mid(kDeclaration.size());
    }

    QString flags() { return flagMap(conn()); }

    // Inserts a TestResult row. Its cost is 65 seconds stored as a day fraction. FileId defaults
    // to "KJ-1", while the courseware text sends FileName in its FileId element; the paper text
    // takes Ep_Code from FileId.
    void result(const QString &pkid, const QString &user, int testType, int column, const QString &testTime,
        int uploaded = 0, const QString &fileId = QStringLiteral("KJ-1"))
    {
        exec(
            QStringLiteral("insert into TestResult(PKID, UserId, FileId, Grade, Subject, Version, Title, ColumnType, "
                           "CostTime, FileName, Scores, ZGScores, KGScores, Point, TestTime, AnswerFileName, "
                           "IsUploaded, TestType) values(:pkid, :u, :fid, 7, 3, 2, '补救练习', :col, :cost, 'lesson1', "
                           "87.5, 7.5, 80, 100, :tt, '', :up, :type)"),
            {{QStringLiteral("pkid"), pkid}, {QStringLiteral("u"), user}, {QStringLiteral("fid"), fileId},
                {QStringLiteral("col"), column}, {QStringLiteral("cost"), seconds(65)},
                {QStringLiteral("tt"), at(testTime)}, {QStringLiteral("up"), uploaded},
                {QStringLiteral("type"), testType}});
    }
    // Inserts a TestDetail row with a fixed score of 4. point is text converted to a number, so
    // "2.5" and "10" come back in the text as written.
    void detail(int id, const QString &user, const QString &resultId, int question, const QString &type,
        const QString &zkg, const QString &answer, const QString &standard, int uploaded = 0,
        const QString &point = QStringLiteral("5"))
    {
        exec(
            QStringLiteral("insert into TestDetail(ID, UserID, TestResultID, QestionID, ParentQestionID, Ability, "
                           "Difficulty, Important, Point, Score, QestionType, Zkg, IsUploaded, UserAnswer, TestAnswer) "
                           "values(:id, :u, :r, :q, 0, 2, 3, 1, :p, 4, :t, :z, :up, :a, :s)"),
            {{QStringLiteral("id"), id}, {QStringLiteral("u"), user}, {QStringLiteral("r"), resultId},
                {QStringLiteral("q"), question}, {QStringLiteral("p"), point.toDouble()}, {QStringLiteral("t"), type},
                {QStringLiteral("z"), zkg}, {QStringLiteral("up"), uploaded}, {QStringLiteral("a"), answer},
                {QStringLiteral("s"), standard}});
    }
    // status is the question's upload flag: 0 pending, 1 sent, -1 while being sent. A row left at
    // -1 is picked up again like a pending one, as subject 4 in seedCourseware shows.
    void question(const QString &user, int subject, const QString &ask, const QString &askDate, int status,
        const QString &attach = {})
    {
        exec(QStringLiteral("insert into Questions(UserId, Subject1, TeacherName, Ask, AskDate, quesStatus, "
                            "QuestionType, AskAttach) values(:u, :s, '数学', :a, :d, :st, 0, :at)"),
            {{QStringLiteral("u"), user}, {QStringLiteral("s"), subject}, {QStringLiteral("a"), ask},
                {QStringLiteral("d"), at(askDate)}, {QStringLiteral("st"), status}, {QStringLiteral("at"), attach}});
    }
    void knowledge(const QString &user, int id, int uploaded = 0)
    {
        exec(QStringLiteral(
                 "insert into KnowledgeToUpload(UserId, KnowledgeId, Subject, Title, TestCount, CorrectCount, "
                 "IsUploaded) values(:u, :k, 3, '一次函数', 4, 3, :up)"),
            {{QStringLiteral("u"), user}, {QStringLiteral("k"), id}, {QStringLiteral("up"), uploaded}});
    }
    void ability(const QString &user, int index)
    {
        exec(QStringLiteral("insert into AbilityToUpload(UserId, Subject, AbilityIndex, TestCount, CorrectCount, "
                            "IsUploaded) values(:u, 3, :i, 4, 3, 0)"),
            {{QStringLiteral("u"), user}, {QStringLiteral("i"), index}});
    }
    void track(int id, const QString &user, const QString &basic, const QString &remedy)
    {
        exec(
            QStringLiteral("insert into TestTrack(ID, UserID, TestID, TestID2, IsUploaded) values(:id, :u, :b, :r, 0)"),
            {{QStringLiteral("id"), id}, {QStringLiteral("u"), user}, {QStringLiteral("b"), basic},
                {QStringLiteral("r"), remedy}});
    }

    // A remedy attempt of stu1 (column 7) with everything an upload sends, and rows of a
    // second student and rows already sent that must stay out.
    void seedCourseware()
    {
        // R1 was already sent. Of stu1's pending results R2 is the newest and is the one sent; R0
        // is older and waits for a later call. X1 belongs to another student.
        result(QStringLiteral("R1"), QStringLiteral("stu1"), 0, 2, QStringLiteral("2014-03-04 10:00:00"), 1);
        result(QStringLiteral("R2"), QStringLiteral("stu1"), 0, 7, QStringLiteral("2014-03-05 10:00:00"));
        result(QStringLiteral("R0"), QStringLiteral("stu1"), 0, 7, QStringLiteral("2014-03-03 10:00:00"));
        result(QStringLiteral("X1"), QStringLiteral("stu2"), 0, 7, QStringLiteral("2014-03-06 10:00:00"));
        detail(1, QStringLiteral("stu1"), QStringLiteral("R2"), 1, QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("A"), QStringLiteral("A"));
        // A type 5 answer with blanks and a CDATA terminator. The text sends it trimmed with the
        // terminator split, and leaves out its standard answer.
        detail(2, QStringLiteral("stu1"), QStringLiteral("R2"), 2, QStringLiteral("5"), QStringLiteral("2"),
            QStringLiteral(" 因为]]>所以 "), QStringLiteral("不发送"), 0, QStringLiteral("2.5"));
        // A type 8 row with no standard answer stays out of the text and keeps flag 0.
        detail(3, QStringLiteral("stu1"), QStringLiteral("R2"), 3, QStringLiteral("8"), QStringLiteral("2"),
            QStringLiteral("parent"), {});
        detail(4, QStringLiteral("stu2"), QStringLiteral("X1"), 1, QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("B"), QStringLiteral("B"));
        detail(5, QStringLiteral("stu1"), QStringLiteral("R1"), 1, QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("C"), QStringLiteral("C"), 1);
        // Track 1 names R2 as its remedy and is sent. Track 2 also names R2, but belongs to stu2
        // and stays.
        track(1, QStringLiteral("stu1"), QStringLiteral("R1"), QStringLiteral("R2"));
        track(2, QStringLiteral("stu2"), QStringLiteral("X0"), QStringLiteral("R2"));
        knowledge(QStringLiteral("stu1"), 11);
        knowledge(QStringLiteral("stu2"), 99);
        ability(QStringLiteral("stu1"), 2);
        ability(QStringLiteral("stu2"), 5);
        question(QStringLiteral("stu1"), 3, QStringLiteral("为什么？"), QStringLiteral("2014-03-05 09:30:00"), 0);
        // A question at -1 with an attachment whose file does not exist. It is still sent, with
        // only the file name in AskAttach.
        question(QStringLiteral("stu1"), 4, QStringLiteral("看图"), QStringLiteral("2014-03-05 09:40:00"), -1,
            QStringLiteral("Question\\yz_7\\20140305\\Ask\\missing.jpg"));
        question(QStringLiteral("stu1"), 5, QStringLiteral("已发送"), QStringLiteral("2014-03-04 09:00:00"), 1);
        question(QStringLiteral("stu2"), 3, QStringLiteral("别人的"), QStringLiteral("2014-03-05 09:00:00"), 0);
    }

    // The newest pending paper result of stu1 with its answers, an older one, a paper
    // question map, and rows that must stay out.
    void seedPaper()
    {
        // Maps a paper and a question serial to a question code. Paper 501 has serials 1 and 2;
        // paper 502 has only serial 1.
        exec(QStringLiteral("insert into PaperQuestion(EP_Code, EQ_Code, Epeq_Serial) values(501, 9001, 1), "
                            "(501, 9002, 2), (502, 9101, 1)"));
        // FileId carries the paper code. P2 is newer than P1 and is sent first.
        result(QStringLiteral("P2"), QStringLiteral("stu1"), 1, 2, QStringLiteral("2014-03-05 11:00:00"), 0,
            QStringLiteral("501"));
        result(QStringLiteral("P1"), QStringLiteral("stu1"), 1, 2, QStringLiteral("2014-03-05 08:00:00"), 0,
            QStringLiteral("502"));
        result(QStringLiteral("PX"), QStringLiteral("stu2"), 1, 2, QStringLiteral("2014-03-06 08:00:00"), 0,
            QStringLiteral("501"));
        // QestionID is the serial looked up in PaperQuestion. Serial 1 of paper 501 gives code
        // 9001, serial 2 gives 9002, and serial 7 has no entry, so detail 13 goes out with Code
        // -1.
        detail(11, QStringLiteral("stu1"), QStringLiteral("P2"), 1, QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("A,,C"), QStringLiteral("A,B,C"));
        // Type 5 again: sent trimmed, with an empty StandardAnswer element.
        detail(12, QStringLiteral("stu1"), QStringLiteral("P2"), 2, QStringLiteral("5"), QStringLiteral("2"),
            QStringLiteral("  写作]]>答案  "), QStringLiteral("不发送"), 0, QStringLiteral("10"));
        detail(13, QStringLiteral("stu1"), QStringLiteral("P2"), 7, QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("B"), QStringLiteral("B<![CDATA[x"), 0, QStringLiteral("2.5"));
        detail(14, QStringLiteral("stu1"), QStringLiteral("P2"), 3, QStringLiteral("8"), QStringLiteral("2"),
            QStringLiteral("parent"), {});
        // Details 15 and 16 are stu2's and already sent, and both stay out.
        detail(15, QStringLiteral("stu2"), QStringLiteral("P2"), 1, QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("other"), QStringLiteral("other"));
        detail(16, QStringLiteral("stu1"), QStringLiteral("P2"), 2, QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("sent"), QStringLiteral("sent"), 1);
    }

    Seen seen;

private:
    QByteArray m_previousFtp;
};

// Both answers and standard answers are wrapped in CDATA, and any "]]>" inside becomes "] ]>" so
// the section stays closed. CostTime 65 comes back from seconds(65).
const QString kPaperText = QStringLiteral(
    "<UploadEP><UserId>yz_7</UserId><Ep_Code>501</Ep_Code><CostTime>65</CostTime><QesList>"
    "<QesInfo><Code>9001</Code><Point>5</Point><Subitem>0</Subitem><TestAnswer><![CDATA[A,,C]]></TestAnswer>"
    "<StandardAnswer><![CDATA[A,B,C]]></StandardAnswer></QesInfo>"
    "<QesInfo><Code>9002</Code><Point>10</Point><Subitem>0</Subitem><TestAnswer><![CDATA[写作] ]>答案]]></TestAnswer>"
    "<StandardAnswer></StandardAnswer></QesInfo>"
    "<QesInfo><Code>-1</Code><Point>2.5</Point><Subitem>0</Subitem><TestAnswer><![CDATA[B]]></TestAnswer>"
    "<StandardAnswer><![CDATA[B< ![CDATA[x]]></StandardAnswer></QesInfo>"
    "</QesList></UploadEP>");

// Dates use one fixed pattern and numbers use a decimal point. TestID is written with a blank
// before ">", and ErrorCount and AbilityName go empty. The text must match character for
// character.
const QString kCoursewareText = QStringLiteral(
    "<Upload><TestResult><Test><UserId>yz_7</UserId><Grade>7</Grade><FileId>lesson1</FileId><Subject>3</Subject>"
    "<ColumnType>7</ColumnType><Version>2</Version><Title><![CDATA[补救练习]]></Title><FileName>lesson1</FileName>"
    "<TestTime>2014-03-05 10:00:00</TestTime><CostTime>65</CostTime><Point>100</Point><Score>87.5</Score>"
    "<TestID >R2</TestID></Test></TestResult>"
    "<TestDetail>"
    "<Item><UserId>yz_7</UserId><TestResultID>R2</TestResultID><QestionID>1</QestionID>"
    "<ParentQestionID>0</ParentQestionID><Ability>2</Ability><Difficulty>3</Difficulty><Important>1</Important>"
    "<Point>5</Point><Score>4</Score><QestionType>1</QestionType><Zkg>1</Zkg><UserAnswer><![CDATA[A]]></UserAnswer>"
    "<TestAnswer><![CDATA[A]]></TestAnswer></Item>"
    "<Item><UserId>yz_7</UserId><TestResultID>R2</TestResultID><QestionID>2</QestionID>"
    "<ParentQestionID>0</ParentQestionID><Ability>2</Ability><Difficulty>3</Difficulty><Important>1</Important>"
    "<Point>2.5</Point><Score>4</Score><QestionType>5</QestionType><Zkg>2</Zkg>"
    "<UserAnswer><![CDATA[因为] ]>所以]]></UserAnswer></Item>"
    "</TestDetail>"
    "<TestTrack><Item><UserId>yz_7</UserId><TestID>R1</TestID><TestID2>R2</TestID2></Item></TestTrack>"
    "<Knowledge><Item><UserId>yz_7</UserId><KnowledgeId>11</KnowledgeId><Subject>3</Subject>"
    "<Title><![CDATA[一次函数]]></Title><TestCount>4</TestCount><CorrectCount>3</CorrectCount><ErrorCount></ErrorCount>"
    "</Item></Knowledge>"
    "<Ability><Item><UserId>yz_7</UserId><Subject>3</Subject><AbilityIndex>2</AbilityIndex><AbilityName></AbilityName>"
    "<TestCount>4</TestCount><CorrectCount>3</CorrectCount></Item></Ability>"
    "<Questions>"
    "<Question><UserId>yz_7</UserId><Subject>3</Subject><Content><![CDATA[为什么？]]></Content>"
    "<QuestionType>0</QuestionType><AskDate>2014-03-05 09:30:00</AskDate><AskAttach></AskAttach></Question>"
    "<Question><UserId>yz_7</UserId><Subject>4</Subject><Content><![CDATA[看图]]></Content>"
    "<QuestionType>0</QuestionType><AskDate>2014-03-05 09:40:00</AskDate><AskAttach>missing.jpg</AskAttach></Question>"
    "</Questions></Upload>");

// Flags of seedCourseware() while its upload is on the way.
const QString kCoursewareSending
    = QStringLiteral("R:R0=0 R:R1=1 R:R2=-1 R:X1=0 D:1=-1 D:2=-1 D:3=0 D:4=0 D:5=1 T:1=-1 T:2=0 K:stu111=-1 K:stu299=0 "
                     "A:stu12=-1 A:stu25=0 Q:stu13=-1 Q:stu14=-1 Q:stu15=1 Q:stu23=0");
// Flags of seedPaper() while its upload is on the way.
const QString kPaperSending = QStringLiteral("R:P1=0 R:P2=-1 R:PX=0 D:11=-1 D:12=-1 D:13=-1 D:14=0 D:15=0 D:16=1");

// Follows the paper upload: its exact text, the flags while it is being posted and after
// acceptance, the logs, and the progress lines.
TEST_F(UploadTest, PaperResultExactTextAndFlags)
{
    seedPaper();
    accept();
    auto center = makeCenter(true);

    EXPECT_EQ(center->UploadPaper(), UploadResult::Accepted);

    EXPECT_EQ(lastText(kUploadPaper), kPaperText);
    // While the post is open, exactly the rows in the text read -1; every other row keeps its
    // flag.
    EXPECT_EQ(seen.flags, kPaperSending);
    // The rows were marked before the post and the marking was committed, so no write lock is held
    // while waiting for the platform.
    EXPECT_TRUE(seen.writerFree) << "a write transaction was open while posting";
    // Acceptance turns each -1 into 1 and touches nothing else.
    EXPECT_EQ(flags(), QString(kPaperSending).replace(QStringLiteral("=-1"), QStringLiteral("=1")));
    EXPECT_TRUE(log(QStringLiteral("upload.log")).contains(QStringLiteral("上传试卷数据: ********:\r\n")));
    EXPECT_TRUE(log(QStringLiteral("upload_Response.log")).contains(QStringLiteral("strResponse: ********:\r\n")));
    const QStringList lines = center->progressLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("第一步：准备上传信息（试卷）")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("准备信息：测试结果  ")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("正在上传...上传试卷信息成功!")));

    // The older result goes next, on its own; its paper maps serial 1 only.
    detail(17, QStringLiteral("stu1"), QStringLiteral("P1"), 1, QStringLiteral("1"), QStringLiteral("1"),
        QStringLiteral("D"), QStringLiteral("D"));
    // The second call sends P1 with paper 502, whose serial 1 maps to code 9101.
    EXPECT_EQ(center->UploadPaper(), UploadResult::Accepted);
    EXPECT_TRUE(lastText(kUploadPaper)
                    .startsWith(QStringLiteral(
                        "<UploadEP><UserId>yz_7</UserId><Ep_Code>502</Ep_Code><CostTime>65</CostTime><QesList>"
                        "<QesInfo><Code>9101</Code>")));
    // With nothing pending, no third post is made. The empty document is still written to
    // upload.log.
    EXPECT_EQ(center->UploadPaper(), UploadResult::NothingToSend);
    EXPECT_EQ(platform.requestCount(kUploadPaper), 2);
    EXPECT_TRUE(log(QStringLiteral("upload.log")).contains(QStringLiteral("********:\r\n<UploadEP></UploadEP>\r\n")));
}

// If the paper has no question map, its answers cannot be coded. The result is sent with an empty
// QesList and marked sent, while its answers stay at 0, not -1.
TEST_F(UploadTest, PaperWithoutQuestionMapSendsNoAnswersAndKeepsThemPending)
{
    seedPaper();
    exec(QStringLiteral("delete from PaperQuestion where EP_Code=501"));
    accept();
    auto center = makeCenter();

    EXPECT_EQ(center->UploadPaper(), UploadResult::Accepted);

    EXPECT_EQ(lastText(kUploadPaper),
        QStringLiteral("<UploadEP><UserId>yz_7</UserId><Ep_Code>501</Ep_Code><CostTime>65</CostTime>"
                       "<QesList></QesList></UploadEP>"));
    EXPECT_EQ(flags(), QStringLiteral("R:P1=0 R:P2=1 R:PX=0 D:11=0 D:12=0 D:13=0 D:14=0 D:15=0 D:16=1"));
}

// Follows the courseware upload: its exact text, the flags in flight and after, the log, and the
// progress lines.
TEST_F(UploadTest, CoursewareResultExactTextAndFlags)
{
    seedCourseware();
    // The platform reads one date format, whatever the machine's.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    accept();
    auto center = makeCenter(true);

    EXPECT_EQ(center->Upload(), UploadResult::Accepted);

    EXPECT_EQ(lastText(kUpload), kCoursewareText);
    EXPECT_EQ(seen.flags, kCoursewareSending);
    EXPECT_TRUE(seen.writerFree) << "a write transaction was open while posting";
    EXPECT_EQ(flags(), QString(kCoursewareSending).replace(QStringLiteral("=-1"), QStringLiteral("=1")));
    EXPECT_TRUE(log(QStringLiteral("upload.log")).contains(QStringLiteral("上传数据: ********:\r\n<Upload>")));
    const QStringList lines = center->progressLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("第一步：准备上传信息")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("准备信息：测试结果，知识点，能力，学生提问  ")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("正在上传...上传信息成功!")));
    // The upload releases the busy flag it shares with the paper upload.
    EXPECT_FALSE(g_SynBusy.contains(STTestResult));
}

// Sections appear according to what is pending.
TEST_F(UploadTest, SectionsFollowWhatIsPending)
{
    auto center = makeCenter(true);
    // Nothing pending: nothing posted.
    EXPECT_EQ(center->Upload(), UploadResult::NothingToSend);
    // Nothing is posted at all when nothing is pending, but the empty skeleton is still logged.
    EXPECT_EQ(platform.requestCount(), 0);
    EXPECT_TRUE(center->progressLines().last().endsWith(QStringLiteral("没有要上传的信息!")));
    EXPECT_TRUE(log(QStringLiteral("upload.log"))
                    .contains(QStringLiteral("<Upload><TestResult></TestResult><Knowledge></Knowledge><Ability>"
                                             "</Ability><Questions></Questions></Upload>")));

    // Only a question: the empty result, knowledge and ability sections go with it.
    accept();
    question(QStringLiteral("stu1"), 0, QStringLiteral("其它问题"), QStringLiteral("2014-03-05 09:30:00"), 0);
    // With no result to send, the text has no TestDetail section. The empty TestResult, Knowledge
    // and Ability sections are still sent.
    EXPECT_EQ(center->Upload(), UploadResult::Accepted);
    EXPECT_EQ(lastText(kUpload),
        QStringLiteral("<Upload><TestResult></TestResult><Knowledge></Knowledge><Ability></Ability><Questions>"
                       "<Question><UserId>yz_7</UserId><Subject>0</Subject><Content><![CDATA[其它问题]]></Content>"
                       "<QuestionType>0</QuestionType><AskDate>2014-03-05 09:30:00</AskDate><AskAttach></AskAttach>"
                       "</Question></Questions></Upload>"));

    // A result of another column than 7 carries no remedy links, even when one names it.
    result(QStringLiteral("B1"), QStringLiteral("stu1"), 0, 2, QStringLiteral("2014-03-05 10:00:00"));
    // The track names B1 as its remedy, but B1 is in column 2.
    track(1, QStringLiteral("stu1"), QStringLiteral("B0"), QStringLiteral("B1"));
    EXPECT_EQ(center->Upload(), UploadResult::Accepted);
    EXPECT_FALSE(lastText(kUpload).contains(QStringLiteral("TestTrack")));
    // A result that is sent brings its TestDetail section, empty here because B1 has no details.
    // Its track stays pending.
    EXPECT_TRUE(lastText(kUpload).contains(QStringLiteral("</TestResult><TestDetail></TestDetail><Knowledge>")));
    EXPECT_EQ(scalar(QStringLiteral("select IsUploaded from TestTrack where ID=1")).toInt(), 0);
}

// Past 16384 characters after a section no further section is added; the text is still
// closed and what was left out stays pending.
TEST_F(UploadTest, LongTextIsCutAfterTheSectionThatPassesTheLimit)
{
    // Runs once with the answers section ending exactly at the limit and once a character past it.
    for (const int length : {16384, 16385}) {
        SCOPED_TRACE(length);
        exec(QStringLiteral("delete from TestResult"));
        exec(QStringLiteral("delete from TestDetail"));
        exec(QStringLiteral("delete from TestTrack"));
        exec(QStringLiteral("delete from KnowledgeToUpload"));
        exec(QStringLiteral("delete from Questions"));
        result(QStringLiteral("R2"), QStringLiteral("stu1"), 0, 7, QStringLiteral("2014-03-05 10:00:00"));
        detail(1, QStringLiteral("stu1"), QStringLiteral("R2"), 1, QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("A"), QString());
        track(1, QStringLiteral("stu1"), QStringLiteral("R1"), QStringLiteral("R2"));
        knowledge(QStringLiteral("stu1"), 11);
        question(QStringLiteral("stu1"), 3, QStringLiteral("为什么？"), QStringLiteral("2014-03-05 09:30:00"), 0);
        auto center = makeCenter();

        // Measure the answers section with an empty standard answer, then pad it to the length.
        serveUploads(testplatform::Reply::xml(QStringLiteral("<Result>1</Result>")));
        // A refused upload leaves its rows pending, so this call serves only to measure the text.
        ASSERT_EQ(center->Upload(), UploadResult::Refused);
        const QString probe = lastText(kUpload);
        // The offset just past "</TestDetail>", which is 13 characters long: the length of the
        // text through the answers section before padding.
        const qsizetype base = probe.indexOf(QStringLiteral("</TestDetail>")) + 13;
        // Pads the standard answer by length minus base characters. The assertion below checks
        // that the section then ends at exactly length.
        exec(QStringLiteral("update TestDetail set TestAnswer=:s"),
            {{QStringLiteral("s"), QString(length - base, QLatin1Char('s'))}});

        accept();
        ASSERT_EQ(center->Upload(), UploadResult::Accepted) << log(QStringLiteral("error.log")).toStdString();
        const QString text = lastText(kUpload);
        const qsizetype end = text.indexOf(QStringLiteral("</TestDetail>")) + 13;
        ASSERT_EQ(end, length);
        // The check comes after each section. At 16384 the text is not past the limit, so
        // TestTrack is added, and that pushes it past. At 16385 it is already past, so only the
        // closing tag follows. Knowledge and the question stay pending in both cases.
        if (length == 16384) {
            // Still within: the links go, and with them the text passes the limit.
            EXPECT_EQ(text.mid(end),
                QStringLiteral("<TestTrack><Item><UserId>yz_7</UserId><TestID>R1</TestID>"
                               "<TestID2>R2</TestID2></Item></TestTrack></Upload>"));
            EXPECT_EQ(flags(), QStringLiteral("R:R2=1 D:1=1 T:1=1 K:stu111=0 Q:stu13=0"));
        } else {
            EXPECT_EQ(text.mid(end), QStringLiteral("</Upload>"));
            EXPECT_EQ(flags(), QStringLiteral("R:R2=1 D:1=1 T:1=0 K:stu111=0 Q:stu13=0"));
        }
    }
}

// A user answer is cut to 497 characters and then trimmed of blanks at both ends.
TEST_F(UploadTest, AnswersAreCutTo497CharactersAndTrimmed)
{
    struct Case {
        const char *name;
        QString answer;
        QString sent;
    };
    const QString emoji = QStringLiteral("\U0001F600");
    // Blanks case: 3 blanks, 490 y, 4 blanks and "zzz" make 500 characters. The first 497 end in
    // the 4 blanks, and trimming leaves the 490 y.
    const Case cases[] = {
        {"600 characters", QString(600, QLatin1Char('x')), QString(497, QLatin1Char('x'))},
        {"blanks at both ends of the cut",
            QStringLiteral("   ") + QString(490, QLatin1Char('y')) + QStringLiteral("    zzz"),
            QString(490, QLatin1Char('y'))},
        {"exactly 497", QString(497, QLatin1Char('w')), QString(497, QLatin1Char('w'))},
        {"never half a character", QString(496, QLatin1Char('v')) + emoji + QStringLiteral("tail"),
            QString(496, QLatin1Char('v'))},
        {"CDATA end inside", QStringLiteral("a]]>b"), QStringLiteral("a] ]>b")},
    };
    // One accepting handler serves every case.
    accept();
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // Each case adds a new result. The earlier ones were accepted, so the new result is the
        // only one pending.
        result(QStringLiteral("R%1").arg(id), QStringLiteral("stu1"), 0, 2, QStringLiteral("2014-03-05 10:00:00"));
        detail(id, QStringLiteral("stu1"), QStringLiteral("R%1").arg(id), 1, QStringLiteral("1"), QStringLiteral("2"),
            c.answer, QString());
        auto center = makeCenter();
        ASSERT_EQ(center->Upload(), UploadResult::Accepted);
        EXPECT_TRUE(lastText(kUpload).contains(
            QStringLiteral("<UserAnswer><![CDATA[") + c.sent + QStringLiteral("]]></UserAnswer></Item></TestDetail>")))
            << lastText(kUpload).toStdString();
    }
}

// What each kind of answer does to the flags of the rows sent, for both uploads; rows whose
// text got no answer are sent again by the next call.
TEST_F(UploadTest, RepliesSettleTheFlagsOfTheRowsSent)
{
    // The flag that the rows left at -1 end up with after the call: 1 for Sent, 0 for Pending, and
    // still -1 for Sending.
    enum class Outcome { Sent, Pending, Sending };
    struct Case {
        const char *name;
        std::optional<testplatform::Reply> reply; // none: nothing listens at the platform's address
        UploadResult result;
        Outcome outcome;
        // Text error.log must contain, or null if nothing is checked there.
        const char *errorLog;
    };
    const Case cases[] = {
        {"accepted", testplatform::Reply::xml(QString::fromLatin1(testplatform::kUploadAccepted)),
            UploadResult::Accepted, Outcome::Sent, nullptr},
        {"refused", testplatform::Reply::xml(QStringLiteral("<Result>1</Result>")), UploadResult::Refused,
            Outcome::Pending, nullptr},
        {"unreadable", testplatform::Reply::text(QStringLiteral("Server busy")), UploadResult::Refused,
            Outcome::Pending, "未知异常！"},
        {"empty answer", testplatform::Reply::text(QString()), UploadResult::NotDelivered, Outcome::Sending, nullptr},
        {"service down", testplatform::Reply::text(QStringLiteral("down"), 500), UploadResult::NotDelivered,
            Outcome::Sending, nullptr},
        {"no server", std::nullopt, UploadResult::NotDelivered, Outcome::Sending, nullptr},
    };
    for (const bool paper : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(paper ? "paper: " : "courseware: ") + c.name);
            // Each case starts from empty tables, paper map included, then seeds one of the two
            // data sets.
            for (const char *table : {"TestResult", "TestDetail", "TestTrack", "KnowledgeToUpload", "AbilityToUpload",
                     "Questions", "PaperQuestion"})
                exec(QStringLiteral("delete from ") + QLatin1String(table));
            dir.writeFile(QStringLiteral("log/error.log"), {});
            paper ? seedPaper() : seedCourseware();
            const QString sending = paper ? kPaperSending : kCoursewareSending;
            platform.clearLog();
            // Cleared so a case in which the handler never runs cannot reuse the previous case's
            // observation.
            seen.record({}, false);
            // Saved so the follow-up call can return to the fake platform after the
            // unreachable-server case.
            const QString webServer = platform.url(QStringLiteral("/"));
            if (c.reply)
                serveUploads(*c.reply);
            else
                setParam(QStringLiteral("WebServer"),
                    QStringLiteral("http://127.0.0.1:%1/").arg(testing_support::unusedLocalPort()));

            auto center = makeCenter();
            EXPECT_EQ(paper ? center->UploadPaper() : center->Upload(), c.result);
            // Only cases with a handler have an observation to check.
            if (c.reply) {
                EXPECT_EQ(seen.flags, sending);
                EXPECT_TRUE(seen.writerFree);
            }
            const QString after = QString(sending).replace(QStringLiteral("=-1"),
                c.outcome == Outcome::Sent          ? QStringLiteral("=1")
                    : c.outcome == Outcome::Pending ? QStringLiteral("=0")
                                                    : QStringLiteral("=-1"));
            EXPECT_EQ(flags(), after);
            if (c.errorLog) {
                EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QString::fromUtf8(c.errorLog)));
            }

            // The next run sends again what got no answer and completes the work.
            setParam(QStringLiteral("WebServer"), webServer);
            accept();
            center = makeCenter();
            EXPECT_EQ(paper ? center->UploadPaper() : center->Upload(), UploadResult::Accepted);
            const QString next = paper ? lastText(kUploadPaper) : lastText(kUpload);
            // After acceptance the next call takes the older pending result. After any other
            // outcome it sends the same text again and completes every flag.
            if (c.outcome == Outcome::Sent) {
                // The older result, left for this call.
                EXPECT_TRUE(next.contains(paper ? QStringLiteral("<Ep_Code>502<") : QStringLiteral("<TestID >R0<")));
            } else {
                EXPECT_EQ(next, paper ? kPaperText : kCoursewareText);
                EXPECT_EQ(flags(), QString(sending).replace(QStringLiteral("=-1"), QStringLiteral("=1")));
            }
        }
    }
}

// A row a saver changes while its text is on the way stays pending: the platform has not
// seen the change.
TEST_F(UploadTest, RowChangedWhileSendingStaysPending)
{
    // Halfway through the post, a saver's change is committed on another connection: a new
    // TestCount and the flag reset to 0.
    seedCourseware();
    accept([this] {
        db::Connection c;
        openProgramDatabase(c);
        c.execute(QStringLiteral("update KnowledgeToUpload set TestCount=5, IsUploaded=0 where UserId='stu1'"), {});
        return QString();
    });
    auto center = makeCenter();
    EXPECT_EQ(center->Upload(), UploadResult::Accepted);
    // Acceptance does not mark the changed row sent, while the unchanged ability row is marked.
    EXPECT_EQ(scalar(QStringLiteral("select IsUploaded from KnowledgeToUpload where UserId='stu1'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select IsUploaded from AbilityToUpload where UserId='stu1'")).toInt(), 1);

    // The next call sends the changed count.
    EXPECT_EQ(center->Upload(), UploadResult::Accepted);
    EXPECT_TRUE(lastText(kUpload).contains(QStringLiteral("<TestCount>5</TestCount>")));
}

// A held busy flag makes both uploads return at once.
TEST_F(UploadTest, EachUploadReturnsAtOnceWhileEitherRuns)
{
    seedCourseware();
    seedPaper();
    accept();
    auto center = makeCenter();
    const QString before = flags();
    // The test holds the flag both uploads share. The destructor clears g_SynBusy, so a failed
    // check in between cannot leave it held.
    ASSERT_TRUE(g_SynBusy.tryAcquire(STTestResult));
    EXPECT_EQ(center->Upload(), UploadResult::AlreadyRunning);
    EXPECT_EQ(center->UploadPaper(), UploadResult::AlreadyRunning);
    EXPECT_EQ(platform.requestCount(), 0);
    // Neither call marked any row.
    EXPECT_EQ(flags(), before);
    g_SynBusy.release(STTestResult);
}

class UploadFtpTest : public UploadTest {
protected:
    // The FTP account the uploads log in with. perm decides what it may do; the refusing server is
    // given "elr".
    static testing_support::FtpServer::User account(const QString &perm)
    {
        return {.name = kFtpQuestionUser,
            .password = QString(kFtpQuestionPassword),
            .home = {},
            .perm = perm,
            .dirPerm = {}};
    }
    // A picture of stu1's question as the questions form stores it.
    QString picture(const QString &name, const QByteArray &bytes)
    {
        // The picture is written where the questions form keeps it. The returned path uses
        // backslashes, as the row stores it.
        const QString relative = QStringLiteral("Question/yz_7/20140305/Ask/") + name;
        dir.writeFile(relative, bytes);
        return QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
};

TEST_F(UploadFtpTest, PicturesGoByFtpBeforeTheQuestionIsPosted)
{
    testing_support::FtpServer server({account(QStringLiteral("elradfmw"))});
    ASSERT_TRUE(server.isRunning());
    pointFtpAt(server.host(), server.port());
    question(QStringLiteral("stu1"), 3, QStringLiteral("看图"), QStringLiteral("2014-03-05 09:30:00"), 0,
        picture(QStringLiteral("yz_7_20140305093000.jpg"), "JPEGDATA"));
    // Reads the picture on the FTP server at the moment the post arrives, so seen.extra shows
    // whether the picture got there first.
    accept([&server] {
        QFile f(server.path(kPictureFolder + QStringLiteral("/yz_7_20140305093000.jpg")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<missing>");
    });

    auto center = makeCenter();
    EXPECT_EQ(center->Upload(), UploadResult::Accepted);

    EXPECT_EQ(seen.extra, QStringLiteral("JPEGDATA")); // on the server before the post arrived
    // The text carries only the picture's file name.
    EXPECT_TRUE(
        lastText(kUpload).contains(QStringLiteral("<AskAttach>yz_7_20140305093000.jpg</AskAttach></Question>")));
    EXPECT_EQ(flags(), QStringLiteral("Q:stu13=1"));
}

// A refused picture keeps its question out of the text and unsent while the rest goes; the
// next call with the server back sends it.
TEST_F(UploadFtpTest, RefusedPictureLeavesItsQuestionForTheNextCall)
{
    // A knowledge row gives the call something else to send beside the questions.
    knowledge(QStringLiteral("stu1"), 11);
    question(QStringLiteral("stu1"), 3, QStringLiteral("看图"), QStringLiteral("2014-03-05 09:30:00"), 0,
        picture(QStringLiteral("a.png"), "PNG"));
    question(QStringLiteral("stu1"), 4, QStringLiteral("没有图"), QStringLiteral("2014-03-05 09:40:00"), 0);
    accept();
    {
        testing_support::FtpServer readOnly({account(QStringLiteral("elr"))});
        ASSERT_TRUE(readOnly.isRunning());
        pointFtpAt(readOnly.host(), readOnly.port());
        auto center = makeCenter();
        EXPECT_EQ(center->Upload(), UploadResult::Accepted);
        EXPECT_FALSE(lastText(kUpload).contains(QStringLiteral("看图")));
        EXPECT_TRUE(lastText(kUpload).contains(QStringLiteral("没有图")));
        // The question whose picture was refused stays at 0. The question without a picture and
        // the knowledge row are sent.
        EXPECT_EQ(flags(), QStringLiteral("K:stu111=1 Q:stu13=0 Q:stu14=1"));
        // The refused transfer is written to ftp.log.
        EXPECT_FALSE(log(QStringLiteral("ftp.log")).isEmpty());
    }
    testing_support::FtpServer server({account(QStringLiteral("elradfmw"))});
    ASSERT_TRUE(server.isRunning());
    pointFtpAt(server.host(), server.port());
    auto center = makeCenter();
    EXPECT_EQ(center->Upload(), UploadResult::Accepted);
    EXPECT_TRUE(lastText(kUpload).contains(QStringLiteral("<AskAttach>a.png</AskAttach>")));
    EXPECT_TRUE(QFile::exists(server.path(kPictureFolder + QStringLiteral("/a.png"))));
    // With a server that takes the picture, the held question goes out and every flag is 1.
    EXPECT_EQ(flags(), QStringLiteral("K:stu111=1 Q:stu13=1 Q:stu14=1"));
}

TEST_F(UploadTest, SamplePlatformAcceptsBothUploads)
{
    // The sample platform's own routes answer both uploads instead of the test handlers.
    testplatform::installPlatformRoutes(platform);
    seedCourseware();
    seedPaper();
    auto center = makeCenter();
    EXPECT_EQ(center->UploadPaper(), UploadResult::Accepted);
    EXPECT_EQ(center->Upload(), UploadResult::Accepted);
}

// The sample platform loads every upload as the platform does: a form whose "Data" is no
// well-formed XML document fails with status 500 and is never taken for accepted.
TEST_F(UploadTest, SamplePlatformRefusesAnUploadThatIsNoDocument)
{
    // Only the sample platform's upload routes, posted to directly without a center.
    testplatform::installUploadRoutes(platform);
    struct Case {
        const char *name;
        QString data;
        bool accepted;
    };
    const QString open = kDeclaration + QStringLiteral("<Upload><A>");
    const QString close = QStringLiteral("</A></Upload>");
    // The accepted case uses escaped text and CDATA holding "&", "<" and a split terminator. Each
    // other case breaks XML well-formedness: a bare "&" or "<", a vertical tab or another control
    // character, U+FFFF, an unclosed element, or no document at all.
    const Case cases[] = {
        {"escaped text and CDATA", open + QStringLiteral("a&amp;b&lt;<![CDATA[&<] ]>\t]]>") + close, true},
        {"a bare ampersand", open + QStringLiteral("a&b") + close, false},
        {"a bare less-than", open + QStringLiteral("a<b") + close, false},
        {"a vertical tab in CDATA", open + QStringLiteral("<![CDATA[a\u000Bb]]>") + close, false},
        {"a control character", open + QStringLiteral("\u0001") + close, false},
        {"U+FFFF", open + QStringLiteral("\uFFFF") + close, false},
        {"an element left open", open, false},
        {"no text", QString(), false},
    };
    for (const QString &path : {kUpload, kUploadPaper}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(path.toStdString() + ": " + c.name);
            // The Data value is percent-encoded into a form body, as the uploads send it.
            const net::HttpResponse r = postFormBody(platform.url(path), "Data=" + QUrl::toPercentEncoding(c.data));
            EXPECT_EQ(r.status, c.accepted ? 200 : 500) << r.body.toStdString();
            if (c.accepted) {
                // An accepted document gets the same reply as a real stored upload.
                EXPECT_EQ(r.body, QByteArray(testplatform::kUploadAccepted));
            }
        }
    }
}

} // namespace
