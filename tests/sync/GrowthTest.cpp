// What an idle cycle costs must not grow with a student's stored years: every statement it runs
// finds its rows through an index instead of reading through the student's rows.
#include "tests/support/SyncFixture.h"

#include "client/data/Global.h"
#include "client/sync/UnCompleteStatistics.h"

#include <QMutex>

#include <sqlite3.h>

using namespace sync_test;

namespace {

constexpr int kRows = 4000;
// An index lookup runs a few dozen operations; reading through kRows rows runs thousands.
constexpr int kMostSteps = 1000;

struct Statement {
    QString sql;
    int steps;
};

QMutex g_mutex;
QList<Statement> g_statements;

int profile(unsigned type, void *, void *p, void *)
{
    if (type == SQLITE_TRACE_PROFILE) {
        auto *stmt = static_cast<sqlite3_stmt *>(p);
        const QMutexLocker lock(&g_mutex);
        g_statements.append(
            {QString::fromUtf8(sqlite3_sql(stmt)), sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0)});
    }
    return 0;
}

void watch(sqlite3 *db)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, profile, nullptr);
}

// Every connection opened from now on is watched.
int watchNew(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    watch(db);
    return SQLITE_OK;
}

class GrowthTest : public SyncFixture {
protected:
    void SetUp() override
    {
        // Years of the student's data, all sent and opened, older than any window.
        const QString rows
            = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                  .arg(kRows - 1);
        const db::Params p {{QStringLiteral("u"), QStringLiteral("stu1")}};
        const auto fill = [&](const QString &insert) { exec(rows + insert, p); };
        fill(QStringLiteral("INSERT INTO CswFiles (UserId, FileId, Subject, ColumnType, FTPDownDate, PublishDate, "
                            "CStatus) SELECT :u, 'Y' || i, 1 + i % 9, 1, 41000 + i * 0.1, 41000 + i * 0.1, 1 FROM n"));
        fill(QStringLiteral("INSERT INTO Papers (UserId, EP_Code, Subject, FtpDownDate, PublishDate, CStatus) SELECT "
                            ":u, 100000 + i, 1 + i % 9, 41000 + i * 0.1, 41000 + i * 0.1, 1 FROM n"));
        for (const char *table : {"Homework", "RecommandReading", "ClassNotice"})
            fill(QStringLiteral("INSERT INTO %1 (UserId, PKID, FtpDownDate, PublishDate) SELECT :u, i, 41000 + i * "
                                "0.1, 41000 + i * 0.1 FROM n")
                     .arg(QLatin1String(table)));
        fill(QStringLiteral("INSERT INTO Questions (UserId, AskDate, AnswerDate, quesStatus, IsUploaded) SELECT :u, "
                            "41000 + i * 0.1, 41000 + i * 0.1, 3, 1 FROM n"));
        fill(QStringLiteral("INSERT INTO TestResult (PKID, UserId, TestTime, IsUploaded, TestType) SELECT 'R' || i, "
                            ":u, 41000 + i * 0.1, 1, i % 2 FROM n"));
        fill(QStringLiteral("INSERT INTO TestDetail (UserID, TestResultID, QestionID, IsUploaded) SELECT :u, "
                            "'R' || i, 1, 1 FROM n"));
        serveServerTime(QStringLiteral("2014-03-05 14:22:07"));
        const QString nothing = QStringLiteral("<Reply><Result>1</Result></Reply>");
        serveSoap({{QStringLiteral("GetQuestions"), nothing}, {QStringLiteral("GetCourseWareList"), nothing},
            {QStringLiteral("GetHomework"), nothing}, {QStringLiteral("GetRecommandation"), nothing},
            {QStringLiteral("GetAnnouncement"), nothing}, {QStringLiteral("GetExaminationPaper"), nothing}});
        g_statements.clear();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchNew));
        watch(dm->con1.handle());
        watch(dm->conTrans.handle());
    }
    void TearDown() override
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(watchNew));
        sqlite3_trace_v2(dm->con1.handle(), 0, nullptr, nullptr);
        sqlite3_trace_v2(dm->conTrans.handle(), 0, nullptr, nullptr);
    }
};

TEST_F(GrowthTest, IdleCyclesFindTheirRowsByIndexWhateverTheStudentStored)
{
    {
        // The download cycle's steps in its order, each followed by its badge count.
        std::unique_ptr<TDownloadCenter> center = makeCenter();
        center->DownloadTeacherReply();
        center->DownloadDailyCoursewares();
        center->DownLoadHomework();
        center->DownloadReadingBook();
        center->DownloadClassNotice();
        center->DownloadPaper();
        TUnCompleteStatistics badges(testNow().addDays(-1), testNow().addDays(1));
        EXPECT_TRUE(badges.DoTask(STUnknown)) << badges.lastError().toStdString();
    }
    {
        // The upload cycle with nothing to send.
        std::unique_ptr<TDownloadCenter> center = makeCenter();
        EXPECT_EQ(center->GetUploadCswNum(), 0);
        center->Upload();
    }
    const QMutexLocker lock(&g_mutex);
    int selects = 0;
    for (const Statement &s : std::as_const(g_statements)) {
        selects += s.sql.startsWith(QLatin1String("select"), Qt::CaseInsensitive) ? 1 : 0;
        EXPECT_LE(s.steps, kMostSteps) << s.sql.toStdString();
    }
    // The counts and the newest dates of every kind were looked up.
    EXPECT_GE(selects, 20);
}

} // namespace
