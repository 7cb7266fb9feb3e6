/*
 * Tests TCommon's database and parameter-file methods against a temporary program folder, with
 * message boxes captured by a fake instead of shown. Each fixture test builds a TfrmDM data module
 * and then a TCommon, and TearDown destroys them in reverse order and clears the global user and
 * terminate state, so no test leaks into the next. The test seeds and reads tables through a
 * db::Connection of its own, apart from TCommon's, which also lets one test hold a transaction
 * while TCommon tries to write. A second fixture covers SysParams.xml, and a test without a
 * fixture covers a folder with no database.
 */
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "platform/base/JetDate.h"
#include "platform/db/Connection.h"
#include "platform/win/Application.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The whole text TCommon shows when its database file is absent, compared as the only captured
// box.
const QString kDbLost = QStringLiteral("Tavinor.SDB文件损坏或丢失！");

class DataServiceTest : public ::testing::Test {
protected:
    // The data module comes first: the name lookups read its caches, and with it gone they return
    // empty.
    void SetUp() override
    {
        dm = std::make_unique<TfrmDM>();
        common = std::make_unique<TCommon>();
        // Construction must show nothing, so every box a test counts comes from its own calls.
        ASSERT_TRUE(boxes.texts().isEmpty());
    }
    void TearDown() override
    {
        // TCommon goes before the data module it may refer to; resetGlobals then clears
        // g_CurUserId and the rest, and the terminate request raised by failing statements is
        // cleared too.
        common.reset();
        dm.reset();
        resetGlobals();
        win::resetTerminateRequest();
    }
    // Statements of the test's own, on a connection of its own.
    db::Connection &conn()
    {
        // Opened only on first use, so a test that never touches tables directly opens no second
        // connection.
        if (!own.isOpen())
            openProgramDatabase(own);
        return own;
    }
    void exec(const QString &sql, const db::Params &params = {})
    {
        // A negative result is a failure; as an ASSERT inside a helper, it ends only exec, not the
        // calling test.
        ASSERT_GE(conn().execute(sql, params), 0) << conn().lastError().toStdString();
    }
    QVariant scalar(const QString &sql)
    {
        db::Recordset rs;
        // A failing statement or an empty result gives a null QVariant, which reads as 0 through
        // toInt and as an empty string through toString.
        if (!rs.open(conn(), sql) || rs.isEmpty())
            return {};
        return rs.field(0).value();
    }

    // Declared first, so the folder is made before, and removed after, every member that uses it.
    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    std::unique_ptr<TfrmDM> dm;
    std::unique_ptr<TCommon> common;
    db::Connection own;
};

TEST_F(DataServiceTest, ParamValuesReadWriteWithoutCaseAndWithQuotes)
{
    // Key lookup ignores case: both spellings find the same row.
    EXPECT_EQ(common->GetParamValue(QStringLiteral("WebServer")), QStringLiteral("http://platform.tavinor.example/"));
    EXPECT_EQ(common->GetParamValue(QStringLiteral("webserver")), QStringLiteral("http://platform.tavinor.example/"));
    EXPECT_EQ(common->GetParamValue(QStringLiteral("NoSuchKey")), QString()); // no defaults

    // An existing key is updated (compared without case), a new one inserted.
    EXPECT_TRUE(common->SetParamValue(QStringLiteral("USERID"), QStringLiteral("张三")));
    // The count under the stored spelling 'UserId' is 1, so the write under 'USERID' updated that
    // row and inserted none.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SysParams where ParamKey='UserId'")).toInt(), 1);
    EXPECT_EQ(common->GetParamValue(QStringLiteral("UserId")), QStringLiteral("张三"));
    // A quote in the key must not break the statement; the lowercase read shows new keys are
    // matched without case too.
    EXPECT_TRUE(common->SetParamValue(QStringLiteral("New'Key"), QStringLiteral("v")));
    EXPECT_EQ(common->GetParamValue(QStringLiteral("new'key")), QStringLiteral("v"));

    // A password with a quote round-trips; trailing blanks are not part of a value.
    EXPECT_TRUE(common->SetParamValue(QStringLiteral("UserPassword"), QStringLiteral("it's  ")));
    // Written with two trailing blanks, read back without them.
    EXPECT_EQ(common->GetParamValue(QStringLiteral("UserPassword")), QStringLiteral("it's"));
    EXPECT_TRUE(boxes.texts().isEmpty());
    // No statement failed, so nothing asked the program to end.
    EXPECT_FALSE(win::terminateRequested());
}

// A statement that another program's lock outlasts is logged; the password it stores must
// not be in that record.
TEST_F(DataServiceTest, AStatementStoringThePasswordLogsNoPasswordWhenTheFileIsBusy)
{
    const QString secret = QStringLiteral("pw&Secret7");
    // A static setting; the TCommon made next takes it, and it is set back to 0 below so later
    // tests wait as before.
    db::Connection::setBusyTimeoutMs(50);
    common = std::make_unique<TCommon>(); // a connection that waits as briefly
    // The test's own transaction keeps the file busy, so both TCommon writes wait out the 50 ms
    // and return false.
    ASSERT_TRUE(conn().beginTransaction()) << conn().lastError().toStdString();
    EXPECT_FALSE(common->SetParamValue(QStringLiteral("UserPassword"), secret));
    EXPECT_FALSE(common->UpdateLocalPwd(secret));
    conn().rollback();
    db::Connection::setBusyTimeoutMs(0);

    // TCommon's failures go to log/error.log inside the temporary folder.
    const QByteArray log = dir.readFile(QStringLiteral("log/error.log"));
    EXPECT_TRUE(log.contains("database is locked")) << log.constData(); // the wait was logged
    EXPECT_FALSE(log.contains("Secret7")) << log.constData();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(win::terminateRequested());
}

TEST_F(DataServiceTest, NamesComeFromTheDataModuleCaches)
{
    struct Case {
        const char *what;
        QString got;
        QString want;
    };
    // Every lookup runs while the array is built, before any check, with the data module still
    // alive.
    const Case cases[] = {
        {"grade 1", common->GetGradeName(1), QStringLiteral("初一")},
        {"grade 14", common->GetGradeName(14), QStringLiteral("六年级")},
        {"hidden grade 8", common->GetGradeName(8), QString()},
        {"grade 15", common->GetGradeName(15), QString()},
        {"grade 0", common->GetGradeName(0), QString()},
        {"column 12", common->GetColumnName(12), QStringLiteral("其他资源")},
        {"column 13", common->GetColumnName(13), QString()},
        {"subject 9", common->GetSubjectName(9), QStringLiteral("生物")},
        {"subject 0", common->GetSubjectName(0), QString()},
        {"version 0", common->GetVersionName(0), QStringLiteral("不区分")},
        {"version -3", common->GetVersionName(-3), QStringLiteral("不区分")},
        {"version 2", common->GetVersionName(2), QStringLiteral("北师大版")},
        {"version 99", common->GetVersionName(99), QString()},
        {"ability 3", common->getTypeName(5, 3), QStringLiteral("应用")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // The first argument selects the ability; 9 has none under 3, and a miss gives 0, not -1.
    EXPECT_EQ(common->getAbilityID(4, 3), 4);
    EXPECT_EQ(common->getAbilityID(9, 3), 0);

    // The cache is what counts, not the table: a row added later is not named.
    exec(QStringLiteral("insert into TypeTable values (2, 10, '信息', 1)"));
    EXPECT_EQ(common->getTypeName(2, 10), QString());

    // Without a data module nothing is named.
    dm.reset();
    EXPECT_EQ(common->GetGradeName(1), QString());
    // The ID lookup also falls back to 0 without the data module.
    EXPECT_EQ(common->getAbilityID(4, 3), 0);
}

TEST_F(DataServiceTest, TextbookVersionsAndAreas)
{
    EXPECT_EQ(
        common->GetVersionListInfo(1, 1), (QStringList {QStringLiteral("RJ(人教版)"), QStringLiteral("WY(外研版)")}));
    // An unknown subject gives no list at all rather than an empty one.
    EXPECT_FALSE(common->GetVersionListInfo(42, 1).has_value());
    // Subject first, then grade: subject 2 of grade 1 has BSD, subject 1 of grade 2 has not.
    EXPECT_EQ(common->GetVersionListInfo(2, 1),
        (QStringList {QStringLiteral("RJ(人教版)"), QStringLiteral("BSD(北师大版)")}));
    // A version is known only under the subject and grade that offer it: the same name is 2 for
    // (2, 1) and -1 for (1, 2).
    EXPECT_EQ(common->GetVersionValue(2, 1, QStringLiteral("BSD(北师大版)")), 2);
    EXPECT_EQ(common->GetVersionValue(1, 2, QStringLiteral("BSD(北师大版)")), -1);
    EXPECT_EQ(common->GetVersionNamebyValue(2, 1, 2), QStringLiteral("BSD(北师大版)"));
    // A value not offered maps to one fixed fallback name, as do 77 and -1 below.
    EXPECT_EQ(common->GetVersionNamebyValue(1, 2, 2), QStringLiteral("不接收"));
    EXPECT_EQ(common->GetVersionValue(1, 1, QStringLiteral("WY(外研版)")), 4);
    EXPECT_EQ(common->GetVersionValue(1, 1, QStringLiteral("RJ(人教版)")), 1);
    // A quote in the name must neither match nor break the lookup; it is simply unknown.
    EXPECT_EQ(common->GetVersionValue(1, 1, QStringLiteral("O'Brien(x)")), -1);
    EXPECT_EQ(common->GetVersionNamebyValue(1, 1, 4), QStringLiteral("WY(外研版)"));
    EXPECT_EQ(common->GetVersionNamebyValue(1, 1, 77), QStringLiteral("不接收"));
    EXPECT_EQ(common->GetVersionNamebyValue(1, 1, -1), QStringLiteral("不接收"));

    const auto areas = common->GetAreaList();
    ASSERT_TRUE(areas.has_value());
    // Five top-level areas, the same count the ParentId=0 query gives in the result-set test.
    EXPECT_EQ(areas->size(), 5);
    EXPECT_TRUE(areas->contains(QStringLiteral("浙江省")));
    // Only part of the stored area name is passed, and the city list is still found.
    const auto cities = common->GetCityListbyArea(QStringLiteral("浙江"));
    ASSERT_TRUE(cities.has_value());
    // Compared as sets, so the order the cities come back in does not matter.
    EXPECT_EQ(QSet<QString>(cities->begin(), cities->end()),
        (QSet<QString> {QStringLiteral("杭州市"), QStringLiteral("宁波市"), QStringLiteral("温州市")}));
    // An unknown area, or one with a quote, gives no list.
    EXPECT_FALSE(common->GetCityListbyArea(QStringLiteral("火星")).has_value());
    EXPECT_FALSE(common->GetCityListbyArea(QStringLiteral("x'y")).has_value());
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(DataServiceTest, StudySetIsTheCurrentUsersAppendedToWhatIsThere)
{
    exec(QStringLiteral("insert into UserCoursewares values ('stu', 1, 1, 4, 0)"));
    exec(QStringLiteral("insert into UserCoursewares values ('stu', 1, 3, 2, 0)"));
    exec(QStringLiteral("insert into UserCoursewares values ('other', 1, 2, 1, 1)"));
    // The set starts with one entry, which loading must keep at the front.
    AStudySet set {TStudySet {9, 9, 9, 0}};
    // With no current user the load succeeds and adds nothing.
    EXPECT_TRUE(common->LoadStudySet(set)); // nobody signed in: nothing added
    EXPECT_EQ(set.size(), 1);
    g_CurUserId.set(QStringLiteral("stu"));
    EXPECT_TRUE(common->LoadStudySet(set));
    // Only the two 'stu' rows are appended; the 'other' row is left out.
    ASSERT_EQ(set.size(), 3);
    EXPECT_EQ(set[0].Grade, 9);
    int subjects = 0;
    // The two appended entries may come in either order, so their subjects are summed (1 + 3 = 4)
    // and each version is checked against its own subject: 1 goes with 4, 3 with 2.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(set[i].IsValid, 1);
        EXPECT_EQ(set[i].Grade, 1);
        subjects += set[i].Subject;
        EXPECT_EQ(set[i].Version, set[i].Subject == 1 ? 4 : 2);
    }
    EXPECT_EQ(subjects, 4);
}

TEST_F(DataServiceTest, LocalDatesAreTheCurrentUsersNewest)
{
    const QDateTime older(QDate(2014, 3, 1), QTime(8, 0));
    const QDateTime newer(QDate(2014, 3, 5), QTime(14, 22, 7));
    const QDateTime othersNewest(QDate(2015, 1, 1), QTime(0, 0));
    struct Table {
        TSynType kind;
        const char *table;
        const char *syncColumn;
    };
    // Each sync kind reads its own table; all five share the column names used below.
    const Table tables[] = {
        {STKejian, "CswFiles", "PublishDate"},
        {STPaper, "Papers", "PublishDate"},
        {STHomework, "Homework", "PublishDate"},
        {STReCommandReading, "RecommandReading", "PublishDate"},
        {STClassNotice, "ClassNotice", "PublishDate"},
    };
    g_CurUserId.set(QStringLiteral("stu"));
    for (const Table &t : tables) {
        // With no rows for the user, neither date exists.
        EXPECT_FALSE(common->GetLocalSynDate(t.kind).isValid()) << t.table;
        EXPECT_FALSE(common->GetLocalDownDate(t.kind).isValid()) << t.table;
        const QString insert = QStringLiteral("insert into %1 (UserId, PublishDate, FTPDownDate) values (:u, :p, :d)")
                                   .arg(QLatin1String(t.table));
        // Of the two 'stu' rows, one has the newer publish date and the other the newer download
        // date; the 'other' row has the latest of both.
        exec(insert,
            {{QStringLiteral("u"), QStringLiteral("stu")}, {QStringLiteral("p"), newer}, {QStringLiteral("d"), older}});
        exec(insert,
            {{QStringLiteral("u"), QStringLiteral("stu")}, {QStringLiteral("p"), older}, {QStringLiteral("d"), newer}});
        exec(insert,
            {{QStringLiteral("u"), QStringLiteral("other")}, {QStringLiteral("p"), othersNewest},
                {QStringLiteral("d"), othersNewest}});
        // Both come back as the newer time, so each is the maximum of its own column over the
        // current user's rows, not two values from one row, and other users' rows are ignored.
        EXPECT_EQ(common->GetLocalSynDate(t.kind), newer) << t.table;
        EXPECT_EQ(common->GetLocalDownDate(t.kind), newer) << t.table;
    }

    // Teacher replies: the newest answer; there is no download date for them.
    exec(QStringLiteral("insert into Questions (UserId, AskDate, AnswerDate) values ('stu', 1, :a)"),
        {{QStringLiteral("a"), newer}});
    // A question without an answer date is skipped, leaving the answered one as the newest.
    exec(QStringLiteral("insert into Questions (UserId, AskDate, AnswerDate) values ('stu', 2, NULL)"));
    EXPECT_EQ(common->GetLocalSynDate(STTeacherReply), newer);
    EXPECT_FALSE(common->GetLocalDownDate(STTeacherReply).isValid());
    // These kinds have neither date, whatever the tables hold.
    for (TSynType k : {STTestResult, STUnknown}) {
        EXPECT_FALSE(common->GetLocalSynDate(k).isValid());
        EXPECT_FALSE(common->GetLocalDownDate(k).isValid());
    }

    // Only empty dates: no date.
    g_CurUserId.set(QStringLiteral("nulls"));
    // A NULL publish date and a 0 download date both count as no date.
    exec(QStringLiteral("insert into Homework (UserId, PublishDate, FTPDownDate) values ('nulls', NULL, 0)"));
    EXPECT_FALSE(common->GetLocalSynDate(STHomework).isValid());
    EXPECT_FALSE(common->GetLocalDownDate(STHomework).isValid());
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(DataServiceTest, PasswordAndOpenedStateUpdates)
{
    g_CurUserId.set(QStringLiteral("stu"));
    // Returns false when no row belongs to the current user.
    EXPECT_FALSE(common->UpdateLocalPwd(QStringLiteral("x"))); // no row yet
    exec(QStringLiteral("insert into UserInfo (UserId, Password) values ('stu', 'old')"));
    // The quote is stored as given, as the read-back shows.
    EXPECT_TRUE(common->UpdateLocalPwd(QStringLiteral("n'ew")));
    EXPECT_EQ(
        scalar(QStringLiteral("select Password from UserInfo where UserId='stu'")).toString(), QStringLiteral("n'ew"));

    exec(QStringLiteral("insert into Papers (UserId, FileID, CStatus) values ('stu', '12345', 0)"));
    exec(QStringLiteral("insert into Papers (UserId, FileID, CStatus) values ('stu', '', 0)"));
    exec(QStringLiteral("insert into CswFiles (UserId, FileId, CStatus) values ('stu', 'A12', 0)"));
    exec(QStringLiteral("insert into CswFiles (UserId, FileId, CStatus) values ('stu', '12345', 0)"));
    struct Case {
        QString fileId;
        bool changed;
        const char *papers; // which rows are opened afterwards
        const char *csw;
    };
    // Cases run in order and the rows' state carries over from one to the next.
    const Case cases[] = {
        {QStringLiteral("12345"), true, "12345", ""},
        {QStringLiteral("A12"), true, "12345", "A12"},
        {QString(), true, "12345", "A12"}, // empty counts as digits: Papers
        {QStringLiteral("999"), false, "12345", "A12"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(common->UpdateKejianPaperState(c.fileId), c.changed) << c.fileId.toStdString();
        EXPECT_EQ(
            scalar(QStringLiteral("select group_concat(FileID) from Papers where CStatus=1 and FileID<>''")).toString(),
            QString::fromLatin1(c.papers));
        EXPECT_EQ(
            scalar(QStringLiteral("select ifnull(group_concat(FileId),'') from CswFiles where CStatus=1")).toString(),
            QString::fromLatin1(c.csw));
    }
    // The empty-ID case hit this row, which the Papers query above leaves out with FileID<>''.
    EXPECT_EQ(scalar(QStringLiteral("select CStatus from Papers where FileID=''")).toInt(), 1);
}

TEST_F(DataServiceTest, StatementErrorsShowTheStatementAndAskToTerminate)
{
    // A failing statement returns -1, shows one box that opens with the statement and a CRLF
    // followed by the driver's message, and asks the program to end.
    EXPECT_EQ(common->ExeSql(QStringLiteral("update NoSuchTable set x=1")), -1);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("update NoSuchTable set x=1\r\n")));
    EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("NoSuchTable"), Qt::CaseInsensitive));
    EXPECT_TRUE(win::terminateRequested());

    win::resetTerminateRequest();
    boxes.clear();
    // A failing query returns nullptr, and its box carries the statement, a fixed line, and more
    // text after that.
    EXPECT_EQ(common->GetDataSet(QStringLiteral("select * from NoSuchTable")), nullptr);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("select * from NoSuchTable\r\nExeSql错误！\r\n")));
    EXPECT_GT(boxes.texts()[0].size(), QStringLiteral("select * from NoSuchTable\r\nExeSql错误！\r\n").size());
    EXPECT_TRUE(win::terminateRequested());

    // An operation that gets no result set returns its empty result.
    win::resetTerminateRequest();
    boxes.clear();
    // With the table gone, both lookups fail: each shows its own box, hence two, and returns its
    // empty result (no list, and -1).
    exec(QStringLiteral("drop table CoursewareVersions"));
    EXPECT_FALSE(common->GetVersionListInfo(1, 1).has_value());
    EXPECT_EQ(common->GetVersionValue(1, 1, QStringLiteral("RJ(人教版)")), -1);
    EXPECT_EQ(boxes.texts().size(), 2);
    EXPECT_TRUE(win::terminateRequested());
}

TEST_F(DataServiceTest, ResultSetBelongsToTheObjectAndIsReused)
{
    // The pointer belongs to the TCommon and must not be deleted by the caller.
    db::Recordset *a = common->GetDataSet(QStringLiteral("select * from SysParams"));
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->recordCount(), 10);
    db::Recordset *b = common->GetDataSet(QStringLiteral("select * from AreaCity where ParentId=0"));
    // Each call reuses the same result set, so a pointer kept from an earlier call now shows the
    // newer query's rows.
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->recordCount(), 5);
    // Returns the number of rows affected: the two cities under ParentId 1.
    EXPECT_EQ(common->ExeSql(QStringLiteral("delete from AreaCity where ParentId=1")), 2);
    // Only the end of the string, with the database file and its login part, is fixed.
    EXPECT_TRUE(common->GetConnectionString().endsWith(
        QStringLiteral("Tavinor.sdb;User ID=Admin;Jet OLEDB:Database Password=桐quinsare枫;")));
}

TEST(DataServiceMissingDatabase, EachObjectReportsItOnceAndStaysUsable)
{
    // No fixture: the folder has a log folder but no database, and this test clears the terminate
    // request itself.
    testing_support::TempProgramDir dir({.withDatabase = false, .withLog = true});
    testing_support::FakeMessageBox boxes;
    {
        TCommon common;
        // Construction alone shows the lost-database box, exactly once.
        EXPECT_EQ(boxes.texts(), QStringList {kDbLost});
        EXPECT_TRUE(win::terminateRequested());
        boxes.clear();
        EXPECT_EQ(common.GetParamValue(QStringLiteral("WebServer")), QString());
        EXPECT_EQ(common.ExeSql(QStringLiteral("delete from SysParams")), -1);
        // Afterwards calls return empty or -1 without crashing; each failed statement shows its
        // own box, hence two.
        EXPECT_EQ(boxes.texts().size(), 2);
    }
    // Even after the object is destroyed, no database file was created in its place.
    EXPECT_FALSE(QFile::exists(dir.databaseFile()));
    win::resetTerminateRequest();
}

// --- SysParams.xml ---------------------------------------------------------------------

class SysParamsXmlTest : public ::testing::Test {
protected:
    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    // Built after the folder, so it finds the folder already in place.
    TCommon common;
};

TEST_F(SysParamsXmlTest, MissingFileReadsEmpty)
{
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("Net"), QStringLiteral("Proxy")), QString());
    // Reading a missing file does not create it.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("SysParams.xml"))));
}

TEST_F(SysParamsXmlTest, WrittenValuesReadBackAsGbkBase64)
{
    ASSERT_TRUE(common.SetParamValueToXml(QStringLiteral("Net"), QStringLiteral("Name"), QStringLiteral("中文")));
    const QByteArray file = dir.readFile(QStringLiteral("SysParams.xml"));
    EXPECT_TRUE(file.startsWith("<?xml version=\"1.0\""));
    EXPECT_TRUE(file.contains("<SysParams>"));
    // The element holds an encoded form of the value, not the text itself; the read below decodes
    // it back.
    EXPECT_TRUE(file.contains("<Name>1tDOxA==</Name>"));
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("Net"), QStringLiteral("Name")), QStringLiteral("中文"));

    // A second identifier, a second section, and an update keep everything else.
    ASSERT_TRUE(common.SetParamValueToXml(QStringLiteral("Net"), QStringLiteral("Port"), QStringLiteral("21")));
    ASSERT_TRUE(common.SetParamValueToXml(QStringLiteral("Ui"), QStringLiteral("Skin"), QStringLiteral("blue")));
    ASSERT_TRUE(common.SetParamValueToXml(QStringLiteral("Net"), QStringLiteral("Name"), QStringLiteral("英文")));
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("Net"), QStringLiteral("Name")), QStringLiteral("英文"));
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("Net"), QStringLiteral("Port")), QStringLiteral("21"));
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("Ui"), QStringLiteral("Skin")), QStringLiteral("blue"));
    // Section and identifier names are matched with case.
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("ui"), QStringLiteral("Skin")), QString()); // names are exact
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("Ui"), QStringLiteral("None")), QString());

    // An empty value is an empty element.
    ASSERT_TRUE(common.SetParamValueToXml(QStringLiteral("Ui"), QStringLiteral("Skin"), QString()));
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("Ui"), QStringLiteral("Skin")), QString());
}

TEST_F(SysParamsXmlTest, LongValuesAreMimeLinesOf76)
{
    const QString value = QString(100, QChar('a'));
    // Worked numbers: 100 bytes give 136 base64 characters, stored as one line of 76, a CRLF, and
    // a line of 60.
    ASSERT_TRUE(common.SetParamValueToXml(QStringLiteral("S"), QStringLiteral("I"), value));
    const QByteArray b64 = QByteArray(100, 'a').toBase64();
    EXPECT_TRUE(dir.readFile(QStringLiteral("SysParams.xml")).contains(b64.left(76) + "\r\n" + b64.mid(76)));
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("S"), QStringLiteral("I")), value);
}

TEST_F(SysParamsXmlTest, BadInputLosesNothing)
{
    ASSERT_TRUE(common.SetParamValueToXml(QStringLiteral("S"), QStringLiteral("I"), QStringLiteral("keep")));
    const QByteArray before = dir.readFile(QStringLiteral("SysParams.xml"));
    // A name with a blank, one with angle brackets, and an empty section are all refused, and the
    // file stays byte for byte as it was.
    EXPECT_FALSE(common.SetParamValueToXml(QStringLiteral("a b"), QStringLiteral("I"), QStringLiteral("x")));
    EXPECT_FALSE(common.SetParamValueToXml(QStringLiteral("S"), QStringLiteral("<I>"), QStringLiteral("x")));
    EXPECT_FALSE(common.SetParamValueToXml(QString(), QStringLiteral("I"), QStringLiteral("x")));
    EXPECT_EQ(dir.readFile(QStringLiteral("SysParams.xml")), before);

    // An unreadable file reads as empty and is started afresh by the next write.
    dir.writeFile(QStringLiteral("SysParams.xml"), "<SysParams><S><I>a2VlcA==</I>");
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("S"), QStringLiteral("I")), QString());
    // The write still succeeds, starting on a fresh document.
    ASSERT_TRUE(common.SetParamValueToXml(QStringLiteral("S"), QStringLiteral("J"), QStringLiteral("new")));
    EXPECT_EQ(common.GetParamValueFromXml(QStringLiteral("S"), QStringLiteral("J")), QStringLiteral("new"));
}

} // namespace
