// Papers: question files fetched, composed into one package and stored in one transaction.
#include "tests/support/SyncFixture.h"

#include "client/package/CswPackage.h"

#include <QDir>
#include <QFile>

#include <functional>

using namespace sync_test;

namespace {

// Builds a minimal question document whose text carries n, so each served file has distinct bytes
// and a read-back shows which question was written to which file.
QByteArray questionXml(int n)
{
    return QStringLiteral("<paper><question type=\"1\" id=\"1\">题目%1</question></paper>").arg(n).toUtf8();
}

// Fills only the fields a download reads. The FTP path "2014@03" is what resolves to the served
// folder /Question/2014/03/. zkg defaults to 1; paper() gives its second question 2, and that
// question alone makes the paper's column 5 instead of 2.
TQuesInfo question(int code, int serial, const QString &fileName, int zkg = 1)
{
    TQuesInfo q;
    q.EQ_Code = code;
    q.Epeq_Serial = serial;
    q.Epeq_Point = 5;
    q.EQ_FtpPath = QStringLiteral("2014@03");
    q.EQ_FtpFileName = fileName;
    q.EQ_Zkg = zkg;
    return q;
}

// Default paper with three questions. Its subject and the day of DownDate, formatted as yyyyMMdd,
// become segments of kFolder. EP_CreateTime and EP_Author reappear in the package header as cDate
// and cMaker.
TDownloadPaperInfo paper(int code = 77)
{
    TDownloadPaperInfo p;
    p.EP_Code = code;
    p.Subject_Id = 3;
    p.Grade_Id = 8; // no grade code: the package gets 255
    p.EP_Title = QStringLiteral("期中测试");
    p.EP_Count = 300;
    p.EP_FileSize = 999;
    p.EP_FTPFileName = QStringLiteral("p77");
    p.EP_FTPFileLocal = QStringLiteral("l77");
    p.EP_ExamTime = 45;
    p.EP_TotalPoints = 15;
    p.PublishDate = at(QStringLiteral("2014-03-04 08:00:00"));
    p.DownDate = at(QStringLiteral("2014-03-05 09:00:00"));
    p.EP_FingerKey = QStringLiteral("FK-77");
    p.EP_CreateTime = at(QStringLiteral("2014-03-01 07:06:05"));
    p.EP_Author = QStringLiteral("李老师");
    p.Ques = {question(1, 1, QStringLiteral("q1.xml")), question(2, 2, QStringLiteral("q2.xml"), 2),
        question(3, 3, QStringLiteral("q3.xml"))};
    return p;
}

// Paper 77's folder for user stu1: subject, download day, then paper code. Question files land in
// qcsw/ and the composed package in csw/<code>.csw.
const QString kFolder = QStringLiteral("Paper/stu1/3/20140305/77/");

class PaperDownloadTest : public SyncFixture {
protected:
    // Each test builds its own center from the fixture, so counters such as m_FailueDownLoadNum
    // start fresh per test.
    PaperDownloadTest() { center = makeCenter(); }

    TDownloadMgr &mgr() { return center->downloadMgr(); }
    // DownloadPaper takes a non-const list, so the braced argument is copied into a local first.
    void download(const QList<TDownloadPaperInfo> &papers)
    {
        QList<TDownloadPaperInfo> list = papers;
        mgr().DownloadPaper(list);
    }
    // Serves q1..qN only. Passing a smaller upTo leaves the later question files absent, so
    // fetching them fails.
    void serveQuestions(int upTo)
    {
        for (int i = 1; i <= upTo; ++i)
            platform.addFile(QStringLiteral("/Question/2014/03/q%1.xml").arg(i), questionXml(i));
    }
    int paperRows() { return count(QStringLiteral("select count(*) from Papers")); }
    int questionRows() { return count(QStringLiteral("select count(*) from PaperQuestion")); }

    std::unique_ptr<TDownloadCenter> center;
};

TEST_F(PaperDownloadTest, ThirdQuestionFailingStoresNothingAndTheNextRunFetchesAll)
{
    // Only q1 and q2 exist, so the run fails on the third question after the first two are already
    // on disk.
    serveQuestions(2);
    download({paper()});
    EXPECT_EQ(dir.readFile(kFolder + QStringLiteral("qcsw/q1.xml")), questionXml(1));
    EXPECT_EQ(dir.readFile(kFolder + QStringLiteral("qcsw/q2.xml")), questionXml(2));
    EXPECT_FALSE(exists(kFolder + QStringLiteral("qcsw/q3.xml")));
    // A failed fetch leaves the fetched question files in place but writes no package, stores no
    // row and counts one download failure.
    EXPECT_FALSE(exists(kFolder + QStringLiteral("csw/77.csw")));
    EXPECT_EQ(paperRows(), 0);
    EXPECT_EQ(questionRows(), 0);
    EXPECT_EQ(mgr().m_FailueDownLoadNum, 1);
    EXPECT_TRUE(log(QStringLiteral("error.log"))
                    .contains(QStringLiteral("***********下载试卷试题文件异常：********:\r\n") + mgr().m_QesRootPath
                        + QStringLiteral("2014/03/q3.xml\r\n")));

    // Nothing fetched earlier is reused: the second run asks for all three files again.
    serveQuestions(3);
    download({paper()});
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(platform.requestCount(QStringLiteral("/Question/2014/03/q%1.xml").arg(i)),
            2); // the third one failed the first time
    ASSERT_EQ(paperRows(), 1);
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select * from Papers")));
    EXPECT_EQ(rs.field("UserId").asString(), QStringLiteral("stu1"));
    EXPECT_EQ(rs.field("EP_Code").asInteger(), 77);
    EXPECT_EQ(rs.field("EP_FingerKey").asString(), QStringLiteral("FK-77"));
    EXPECT_EQ(rs.field("FileID").asString(), QStringLiteral("77"));
    EXPECT_EQ(rs.field("Subject").asInteger(), 3);
    // The row keeps grade 8 as sent, while the package header below gets 255.
    EXPECT_EQ(rs.field("Grade").asInteger(), 8);
    EXPECT_EQ(rs.field("ColumnType").asInteger(), 5); // one subjective question
    EXPECT_EQ(rs.field("EP_Title").asString(), QStringLiteral("期中测试"));
    EXPECT_EQ(rs.field("EP_Count").asInteger(), 300);
    EXPECT_EQ(rs.field("EP_FileSize").asInteger(), 999);
    EXPECT_EQ(rs.field("EP_FTPFileName").asString(), QStringLiteral("p77"));
    EXPECT_EQ(rs.field("EP_FTPFileLocal").asString(), QStringLiteral("l77"));
    // Stored paths are relative to the data folder and use backslashes.
    EXPECT_EQ(rs.field("LocalFileName").asString(), QStringLiteral("Paper\\stu1\\3\\20140305\\77\\csw\\77.csw"));
    EXPECT_EQ(rs.field("EP_ExamTime").asInteger(), 45);
    EXPECT_EQ(rs.field("EP_TotalPoints").asInteger(), 15);
    EXPECT_EQ(rs.field("PublishDate").asDateTime(), at(QStringLiteral("2014-03-04 08:00:00")));
    EXPECT_EQ(rs.field("FtpDownDate").asDateTime(), at(QStringLiteral("2014-03-05 09:00:00")));
    EXPECT_EQ(rs.field("CStatus").asInteger(), 0);

    ASSERT_TRUE(rs.open(conn(), QStringLiteral("select * from PaperQuestion order by Epeq_Serial")));
    ASSERT_EQ(rs.recordCount(), 3);
    // rs.next() advances together with i. This relies on ordering by Epeq_Serial yielding EQ_Code
    // 1, 2, 3.
    for (int i = 1; i <= 3; ++i, rs.next()) {
        EXPECT_EQ(rs.field("EP_Code").asInteger(), 77);
        EXPECT_EQ(rs.field("EQ_Code").asInteger(), i);
        EXPECT_EQ(rs.field("Epeq_Point").asInteger(), 5);
        EXPECT_EQ(rs.field("EQ_FtpPath").asString(), QStringLiteral("2014@03"));
        EXPECT_EQ(rs.field("EQ_FtpFileName").asString(), QStringLiteral("q%1.xml").arg(i));
        EXPECT_EQ(
            rs.field("LocalFileName").asString(), QStringLiteral("Paper\\stu1\\3\\20140305\\77\\qcsw\\q%1.xml").arg(i));
    }

    // Reads the composed package's header back to check what was written into it, not just that
    // the file exists.
    QFile composed(dir.file(kFolder + QStringLiteral("csw/77.csw")));
    ASSERT_TRUE(composed.open(QIODevice::ReadOnly));
    TCswFileInfo info;
    ASSERT_TRUE(ReadCswFileInfo(composed, info).ok());
    EXPECT_EQ(info.cMarker, QStringLiteral("澜岫学苑"));
    EXPECT_EQ(info.cDate, QStringLiteral("2014-03-01 07:06:05"));
    EXPECT_EQ(info.cMaker, QStringLiteral("李老师"));
    EXPECT_EQ(info.cCourceID, QStringLiteral("77"));
    EXPECT_EQ(info.cTitle, QStringLiteral("期中测试"));
    EXPECT_EQ(info.cGrade, 255);
    EXPECT_EQ(info.cSubject, 3);
    EXPECT_EQ(info.cVersion, 1);
    EXPECT_EQ(info.cColume, 5);
    EXPECT_EQ(info.cFileId, QStringLiteral("77"));
    EXPECT_EQ(stats.FPaperNum, 1);

    // Stored: never fetched again, even with its files gone.
    QDir(dir.file(QStringLiteral("Paper"))).removeRecursively();
    // Clears the log so that requests() shows only the third run.
    platform.clearLog();
    download({paper()});
    // No request at all: a stored paper is skipped on the strength of its row alone, without
    // checking whether its files still exist.
    EXPECT_TRUE(platform.requests().isEmpty());
    EXPECT_EQ(paperRows(), 1);
}

TEST_F(PaperDownloadTest, PapersAreFetchedInOrderAndOneListedAgainOnlyOnce)
{
    serveQuestions(3);
    TDownloadPaperInfo other = paper(78);
    // Paper 78 reuses the names q3.xml and q1.xml in reverse order. They go to its own folder, so
    // they are fetched again.
    other.Ques = {question(4, 1, QStringLiteral("q3.xml")), question(5, 2, QStringLiteral("q1.xml"))};
    // Paper 77 appears twice in one call. Only five requests are made and m_nSucceeded is 2, so
    // the repeat is neither fetched nor stored a second time.
    download({paper(77), other, paper(77)});

    QStringList asked;
    for (const testplatform::Request &r : platform.requests())
        asked << r.path.section('/', -1);
    EXPECT_EQ(asked,
        QStringList({QStringLiteral("q1.xml"), QStringLiteral("q2.xml"), QStringLiteral("q3.xml"),
            QStringLiteral("q3.xml"), QStringLiteral("q1.xml")}));
    EXPECT_EQ(paperRows(), 2);
    EXPECT_EQ(questionRows(), 5);
    EXPECT_EQ(mgr().m_nSucceeded, 2);
    EXPECT_TRUE(exists(kFolder + QStringLiteral("csw/77.csw")));
    EXPECT_TRUE(exists(QStringLiteral("Paper/stu1/3/20140305/78/csw/78.csw")));
}

TEST_F(PaperDownloadTest, ObjectivePaperIsColumnTwo)
{
    serveQuestions(3);
    TDownloadPaperInfo p = paper();
    // Grade 12 maps to package grade 2, while grade 8 has no mapping and becomes 255.
    p.Grade_Id = 12;
    // With the second question also at zkg 1, no question is subjective, and both the row and the
    // header take column 2.
    p.Ques[1].EQ_Zkg = 1;
    download({p});
    EXPECT_EQ(count(QStringLiteral("select ColumnType from Papers")), 2);
    QFile composed(dir.file(kFolder + QStringLiteral("csw/77.csw")));
    ASSERT_TRUE(composed.open(QIODevice::ReadOnly));
    TCswFileInfo info;
    ASSERT_TRUE(ReadCswFileInfo(composed, info).ok());
    EXPECT_EQ(info.cColume, 2);
    EXPECT_EQ(info.cGrade, 2);
}

TEST_F(PaperDownloadTest, PaperRowFailureRollsBackItsQuestions)
{
    serveQuestions(3);
    // This trigger makes every insert into Papers abort, standing in for a failing disk.
    exec(QStringLiteral("create trigger t before insert on Papers begin select raise(abort, 'disk is full'); end"));
    download({paper()});
    EXPECT_EQ(paperRows(), 0);
    EXPECT_EQ(questionRows(), 0);
    // The question rows inserted for the paper roll back with the failed paper row, and one
    // table-write failure is counted.
    EXPECT_EQ(mgr().m_FailueWriteTable, 1);
    EXPECT_TRUE(log(QStringLiteral("error.log"))
                    .contains(QStringLiteral("***************SaveToPapers：********:\r\n\r\nFK-77 = \r\n")));

    // Asked again later, it is stored whole.
    exec(QStringLiteral("drop trigger t"));
    // Nothing from the failed run blocks the paper: it is fetched and stored with all three
    // questions.
    download({paper()});
    EXPECT_EQ(paperRows(), 1);
    EXPECT_EQ(questionRows(), 3);
}

TEST_F(PaperDownloadTest, FailingQuestionRowIsLoggedAndThePaperStored)
{
    serveQuestions(3);
    // Only the insert for question 2 aborts.
    exec(QStringLiteral("create trigger t before insert on PaperQuestion when new.EQ_Code=2 "
                        "begin select raise(abort, 'bad row'); end"));
    download({paper()});
    // Unlike a failing paper row, a failing question row is only logged. The paper commits with
    // its other two questions.
    EXPECT_EQ(paperRows(), 1);
    EXPECT_EQ(questionRows(), 2);
    EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral("insert into-PaperQuestion********:")));
}

TEST_F(PaperDownloadTest, PapersThatCannotBeComposedStoreNothing)
{
    // Each case breaks the paper in one way and gives how many files are requested before the
    // paper is given up.
    struct Case {
        const char *name;
        std::function<void(TDownloadPaperInfo &)> change;
        int expectedRequests;
    };
    // With no questions nothing is requested. A ".." name is refused before its fetch, after q1
    // and q2. The garbage q3 is fetched, so three requests are made, but the package cannot be
    // composed from it.
    const Case cases[] = {
        {"no questions", [](TDownloadPaperInfo &p) { p.Ques.clear(); }, 0},
        {"a question file name that leaves its folder",
            [](TDownloadPaperInfo &p) { p.Ques[2].EQ_FtpFileName = QStringLiteral(".."); }, 2},
        {"a question file that is neither package nor XML",
            [this](TDownloadPaperInfo &) { platform.addFile(QStringLiteral("/Question/2014/03/q3.xml"), "garbage"); },
            3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Re-serving at the start of each case resets the files, and clearing the log makes the
        // request count per case.
        serveQuestions(3);
        platform.clearLog();
        TDownloadPaperInfo p = paper();
        c.change(p);
        download({p});
        EXPECT_EQ(platform.requests().size(), c.expectedRequests);
        EXPECT_EQ(paperRows(), 0);
        EXPECT_EQ(questionRows(), 0);
        EXPECT_FALSE(exists(kFolder + QStringLiteral("csw/77.csw")));
    }
}

// A row names files that must outlive a power cut: the rows of the papers fetched together
// commit only after a flush that covers their files, and a failed flush stores nothing.
TEST_F(PaperDownloadTest, PapersCommitOnlyAfterTheirFilesReachedTheDisk)
{
    serveQuestions(3);
    TDownloadPaperInfo other = paper(78);
    other.Ques = {question(4, 1, QStringLiteral("q3.xml"))};
    // Keeps the real flush so the hook can delegate to it once fail is cleared.
    const auto realFlush = mgr().FlushDisk;
    struct Flush {
        int rowsBefore = -1;
        bool filesThere = false;
    };
    QList<Flush> flushes;
    bool fail = true;
    // At each flush, records how many paper rows are already committed and whether paper 77's
    // package and one of its question files exist.
    mgr().FlushDisk = [&](const QString &path) {
        flushes.append({paperRows(),
            exists(kFolder + QStringLiteral("csw/77.csw")) && exists(kFolder + QStringLiteral("qcsw/q3.xml"))});
        // While fail is true the real flush is never called and the hook reports failure.
        return !fail && realFlush(path);
    };

    download({paper(), other});
    // One failed flush loses both papers of the call, not just 77. The logged path is paper 77's
    // package.
    EXPECT_EQ(paperRows(), 0);
    EXPECT_EQ(questionRows(), 0);
    EXPECT_TRUE(log(QStringLiteral("error.log"))
                    .contains(QStringLiteral("cannot write Paper\\stu1\\3\\20140305\\77\\csw\\77.csw")));

    fail = false;
    flushes.clear();
    download({paper(), other});
    EXPECT_EQ(paperRows(), 2);
    EXPECT_EQ(questionRows(), 4);
    ASSERT_FALSE(flushes.isEmpty());
    // The first flush comes before any row is committed and after paper 77's files were written.
    EXPECT_EQ(flushes.first().rowsBefore, 0);
    EXPECT_TRUE(flushes.first().filesThere);
}

// Question files whose names differ from what the paper's folder holds only in case are the
// same file, as on the platform's side.
TEST_F(PaperDownloadTest, QuestionNamesMatchTheFolderWhateverTheirCase)
{
    serveQuestions(3);
    // A leftover file whose name differs from q1.xml only in case. The download must overwrite it
    // rather than add a second file.
    dir.writeFile(kFolder + QStringLiteral("qcsw/Q1.XML"), "left by an earlier run");
    TDownloadPaperInfo p = paper();
    // Q2.xml differs from q2.xml only in case. The folder must end up with a single file for both,
    // under the name q2.xml.
    p.Ques.append(question(4, 4, QStringLiteral("Q2.xml")));
    platform.addFile(QStringLiteral("/Question/2014/03/Q2.xml"), questionXml(2));
    download({p});
    ASSERT_EQ(paperRows(), 1);
    QStringList names = QDir(dir.file(kFolder + QStringLiteral("qcsw"))).entryList(QDir::Files);
    names.sort();
    EXPECT_EQ(names, (QStringList {QStringLiteral("Q1.XML"), QStringLiteral("q2.xml"), QStringLiteral("q3.xml")}));
    // The leftover text is replaced by the fetched question 1, under the old upper-case name.
    EXPECT_EQ(dir.readFile(kFolder + QStringLiteral("qcsw/Q1.XML")), questionXml(1));
}

} // namespace
