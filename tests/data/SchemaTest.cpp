#include "client/data/DM.h"
#include "platform/db/Recordset.h"
#include "tests/support/TempProgramDir.h"

#include <gtest/gtest.h>

namespace {

// I integer, T text, M long text, N number, D date-time, A autonumber.
struct TableSpec {
    // Spliced unquoted into SQL through QString::arg, so it must be a plain identifier.
    const char *name;
    std::vector<std::pair<const char *, char>> columns;
};

// Holds 21 tables, which is the count the first test expects sqlite_master to report.
const std::vector<TableSpec> kTables = {
    {"SysParams", {{"ParamKey", 'T'}, {"ParamValue", 'T'}}},
    {"TypeTable", {{"Type", 'I'}, {"ID", 'I'}, {"Name", 'T'}, {"isShow", 'I'}}},
    {"AbilityRelation", {{"AbilityIndex", 'I'}, {"Subject", 'I'}, {"AbilityID", 'I'}, {"AbilityName", 'T'}}},
    {"CoursewareVersions",
        {{"Grade", 'I'}, {"Subject", 'I'}, {"VersionValue", 'I'}, {"versions", 'T'}, {"VersionName", 'T'},
            {"Press", 'T'}}},
    {"AreaCity", {{"AreaId", 'I'}, {"AreaName", 'T'}, {"ParentId", 'I'}}},
    {"UserCoursewares", {{"UserId", 'T'}, {"Grade", 'I'}, {"Subject", 'I'}, {"Version", 'I'}, {"IsValid", 'I'}}},
    {"UserInfo",
        {{"ID", 'A'}, {"UserId", 'T'}, {"Password", 'T'}, {"RememberPassword", 'I'}, {"ExpToAdd", 'I'},
            {"LastLogonDate", 'D'}, {"RetId", 'I'}, {"UserRole", 'I'}, {"UserName", 'T'}, {"UserFace", 'T'},
            {"Token", 'T'}, {"SchoolId", 'I'}, {"School", 'T'}, {"ClassId", 'I'}, {"Sex", 'I'}, {"BirthDate", 'D'},
            {"PersonalId", 'T'}, {"province", 'T'}, {"City", 'T'}, {"CellPhoneNumber", 'T'}, {"phonenumber", 'T'},
            {"Email", 'T'}, {"Address", 'T'}, {"ImgFtpFileName", 'T'}, {"photoName", 'T'}, {"ImgUpdatetime", 'D'},
            {"defaultPhotoName", 'T'}}},
    {"CswFiles",
        {{"PKId", 'A'}, {"UserId", 'T'}, {"FileId", 'T'}, {"FileDate", 'D'}, {"Grade", 'I'}, {"Subject", 'I'},
            {"ColumnType", 'I'}, {"CourceID", 'T'}, {"Version", 'I'}, {"Title", 'T'}, {"FileSize", 'I'},
            {"DownLoadTime", 'D'}, {"FileName", 'T'}, {"LocalFileName", 'T'}, {"FTPDownDate", 'D'},
            {"PublishDate", 'D'}, {"ReplaceDate", 'D'}, {"cswFileVersion", 'I'}, {"CStatus", 'I'}, {"CommitTimes", 'I'},
            {"VisitTimes", 'I'}, {"LastVisitTime", 'D'}}},
    {"Papers",
        {{"UserId", 'T'}, {"EP_Code", 'I'}, {"EP_FingerKey", 'T'}, {"FileID", 'T'}, {"Subject", 'I'}, {"Grade", 'I'},
            {"ColumnType", 'I'}, {"EP_Title", 'T'}, {"EP_Count", 'I'}, {"EP_FileSize", 'I'}, {"EP_FTPFileName", 'T'},
            {"EP_FTPFileLocal", 'T'}, {"LocalFileName", 'T'}, {"EP_ExamTime", 'I'}, {"EP_TotalPoints", 'I'},
            {"PublishDate", 'D'}, {"FtpDownDate", 'D'}, {"CStatus", 'I'}}},
    {"PaperQuestion",
        {{"EP_Code", 'I'}, {"EQ_Code", 'I'}, {"Epeq_Serial", 'I'}, {"Epeq_Point", 'I'}, {"EQ_FtpPath", 'T'},
            {"EQ_FtpFileName", 'T'}, {"LocalFileName", 'T'}}},
    {"Homework",
        {{"UserId", 'T'}, {"PKID", 'I'}, {"Subject", 'I'}, {"Title", 'T'}, {"Content", 'M'}, {"PublishMan", 'T'},
            {"PublishDate", 'D'}, {"FtpDownDate", 'D'}, {"FileName", 'T'}, {"ColumnType", 'I'}, {"CStatus", 'I'}}},
    {"Questions",
        {{"UserId", 'T'}, {"Subject1", 'I'}, {"TeacherName", 'T'}, {"Ask", 'M'}, {"AskDate", 'D'}, {"quesStatus", 'I'},
            {"QuestionType", 'I'}, {"AskAttach", 'T'}, {"AnswerDate", 'D'}, {"Answer", 'M'}, {"ReplyAttach", 'T'},
            {"IsUploaded", 'I'}}},
    {"RecommandReading",
        {{"UserId", 'T'}, {"PKID", 'I'}, {"Title", 'T'}, {"Content", 'M'}, {"PublishMan", 'T'}, {"FtpDownDate", 'D'},
            {"PublishDate", 'D'}, {"AttachFile", 'T'}, {"readStatus", 'I'}, {"LocalFileName", 'T'}}},
    {"ClassNotice",
        {{"UserId", 'T'}, {"PKID", 'I'}, {"Title", 'T'}, {"Content", 'M'}, {"PublishMan", 'T'}, {"PublishDate", 'D'},
            {"FtpDownDate", 'D'}, {"readStatus", 'I'}}},
    {"TestResult",
        {{"PKID", 'T'}, {"UserId", 'T'}, {"FileId", 'T'}, {"Grade", 'I'}, {"Subject", 'I'}, {"Version", 'I'},
            {"Title", 'T'}, {"ColumnType", 'I'}, {"CostTime", 'D'}, {"FileName", 'T'}, {"Scores", 'N'},
            {"ZGScores", 'N'}, {"KGScores", 'N'}, {"Point", 'N'}, {"TestTime", 'D'}, {"AnswerFileName", 'T'},
            {"IsUploaded", 'I'}, {"TestType", 'I'}}},
    {"TestDetail",
        {{"ID", 'A'}, {"UserID", 'T'}, {"TestResultID", 'T'}, {"QestionID", 'I'}, {"ParentQestionID", 'I'},
            {"Ability", 'I'}, {"Difficulty", 'I'}, {"Important", 'I'}, {"Point", 'N'}, {"Score", 'N'},
            {"QestionType", 'T'}, {"Zkg", 'T'}, {"IsUploaded", 'I'}, {"UserAnswer", 'M'}, {"TestAnswer", 'M'}}},
    {"TestTrack", {{"ID", 'A'}, {"UserID", 'T'}, {"TestID", 'T'}, {"TestID2", 'T'}, {"IsUploaded", 'I'}}},
    {"KnowledgeToUpload",
        {{"UserId", 'T'}, {"KnowledgeId", 'I'}, {"Subject", 'I'}, {"Title", 'T'}, {"TestCount", 'I'},
            {"CorrectCount", 'I'}, {"IsUploaded", 'I'}, {"ErrorCount", 'I'}}},
    {"AbilityToUpload",
        {{"UserId", 'T'}, {"Subject", 'I'}, {"AbilityIndex", 'I'}, {"AbilityName", 'T'}, {"TestCount", 'I'},
            {"CorrectCount", 'I'}, {"IsUploaded", 'I'}}},
    {"WeekErrorQes", {{"UserID", 'T'}, {"Subject", 'I'}, {"ErrorFileName", 'T'}, {"UpdateTime", 'D'}}},
    {"DownloadLog",
        {{"ID", 'A'}, {"UserId", 'T'}, {"BeginTime", 'D'}, {"EndTime", 'D'}, {"KejianNum", 'I'}, {"HomeworkNum", 'I'},
            {"PaperNum", 'I'}, {"RecommandReadNum", 'I'}, {"ClassNoticeNum", 'I'}, {"TeacherReplyNum", 'I'}}},
};

// Both 'N' and 'D' fall through to REAL, as does any unknown letter; for example,
// UserInfo.LastLogonDate ('D') is expected to be declared REAL.
QString declaredType(char kind)
{
    switch (kind) {
    case 'I':
    case 'A':
        return QStringLiteral("INTEGER");
    case 'T':
    case 'M':
        return QStringLiteral("TEXT");
    default:
        return QStringLiteral("REAL");
    }
}

TEST(Schema, DeliveredDatabaseHoldsEveryTableAndColumn)
{
    testing_support::TempProgramDir dir;
    db::Connection conn;
    ASSERT_TRUE(openProgramDatabase(conn)) << conn.lastError().toStdString();

    db::Recordset tables;
    ASSERT_TRUE(tables.open(
        conn, QStringLiteral("select name from sqlite_master where type='table' and name not like 'sqlite%'")));
    // This compares only the count; a listed table that is missing shows up later, when its
    // table_info returns zero rows.
    EXPECT_EQ(tables.recordCount(), 21);

    for (const auto &t : kTables) {
        SCOPED_TRACE(t.name);
        db::Recordset info;
        // SCOPED_TRACE names the table on failure; a table that doesn't exist yields no rows, and
        // the ASSERT_EQ on the count below catches it.
        ASSERT_TRUE(info.open(conn, QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(t.name))));
        ASSERT_EQ(info.recordCount(), static_cast<int>(t.columns.size()));
        // The loop index and the cursor move together, so a column that is out of order fails on
        // its name at position i.
        for (size_t i = 0; i < t.columns.size(); ++i, info.next()) {
            const auto &[name, kind] = t.columns[i];
            EXPECT_EQ(info.field(QStringLiteral("name")).asString(), QString::fromLatin1(name));
            EXPECT_EQ(info.field(QStringLiteral("type")).asString(), declaredType(kind)) << name;
            // Only autonumber columns may be primary keys; UserInfo.ID ('A') expects pk 1, and
            // every other column expects 0.
            EXPECT_EQ(info.field(QStringLiteral("pk")).asInteger(), kind == 'A' ? 1 : 0) << name;
        }
    }
}

TEST(Schema, TextColumnsCompareWithoutCase)
{
    testing_support::TempProgramDir dir;
    db::Connection conn;
    ASSERT_TRUE(openProgramDatabase(conn));
    // Every insert below stays inside this transaction, so the rollback at the end leaves the
    // seeded data untouched.
    ASSERT_TRUE(conn.beginTransaction());
    for (const auto &t : kTables) {
        for (const auto &[name, kind] : t.columns) {
            if (kind != 'T' && kind != 'M')
                continue;
            const QString table = QString::fromLatin1(t.name), col = QString::fromLatin1(name);
            // The row sets only this one column, so the table's other columns must accept being
            // left out; exactly one affected row is required.
            ASSERT_EQ(conn.execute(QStringLiteral("insert into %1 (%2) values ('MiXeD')").arg(table, col)), 1);
            db::Recordset rs;
            ASSERT_TRUE(
                rs.open(conn, QStringLiteral("select count(*) as n from %1 where %2 = 'mixed'").arg(table, col)));
            // A count of 1 shows that 'mixed' matched the stored 'MiXeD', which needs the column's
            // comparison to ignore case.
            EXPECT_EQ(rs.field(QStringLiteral("n")).asInteger(), 1) << t.name << "." << name;
            // The row is matched through a third spelling of the value; the result isn't checked
            // because the rollback discards the row anyway.
            conn.execute(QStringLiteral("delete from %1 where %2 = 'MIXED'").arg(table, col));
        }
    }
    // Undoes every test insert made since beginTransaction.
    conn.rollback();
}

TEST(Schema, SeedCarriesConfigurationAndLookups)
{
    testing_support::TempProgramDir dir;
    db::Connection conn;
    ASSERT_TRUE(openProgramDatabase(conn));
    // Each key must occur exactly once; a missing key or a duplicated one both fail the
    // recordCount check of 1.
    const char *keys[] = {"WebServer", "UrlGetServerTime", "UrlGetParamTableInfo", "UrlGetHeadImage", "UrlRegister",
        "UrlRegisterTouch", "UrlUpload", "UrlUploadPaper", "UrlDownloadComplete", "FtpServer", "QesFtpServer",
        "ReadingFtpServer", "ReplyQuesPicServer", "Version", "UserId", "UserPassword"};
    for (const char *k : keys) {
        db::Recordset rs;
        // The key is bound as the :k parameter rather than spliced into the SQL text.
        ASSERT_TRUE(rs.open(conn, QStringLiteral("select * from SysParams where ParamKey = :k"),
            {{QStringLiteral("k"), QString::fromLatin1(k)}}));
        EXPECT_EQ(rs.recordCount(), 1) << k;
    }
    // These tables only need to be non-empty; their contents aren't checked.
    for (const char *t : {"TypeTable", "CoursewareVersions", "AbilityRelation", "AreaCity"}) {
        db::Recordset rs;
        ASSERT_TRUE(rs.open(conn, QStringLiteral("select count(*) as n from %1").arg(QLatin1String(t))));
        EXPECT_GT(rs.field(QStringLiteral("n")).asInteger(), 0) << t;
    }
    db::Recordset rs;
    // Builds versions, '(' , VersionName and ')' with ||; if no row matches Grade 1, Subject 3 and
    // VersionValue 1, the string comparison below fails.
    ASSERT_TRUE(rs.open(conn,
        QStringLiteral("select versions || '(' || VersionName || ')' as sret from CoursewareVersions where Grade=1 and "
                       "Subject=3 and VersionValue=1")));
    EXPECT_EQ(rs.field(QStringLiteral("sret")).asString(), QStringLiteral("RJ(人教版)"));
}

} // namespace
