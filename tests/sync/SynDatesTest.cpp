// The date window every download step sends, and the centre's small routines.
#include "tests/support/SyncFixture.h"

#include "client/data/CommonService.h"
#include "client/data/Global.h"

using namespace sync_test;

namespace {

class SynDatesTest : public SyncFixture {
protected:
    // Stored download and publish dates of the student's items of a kind.
    void store(TSynType kind, const QString &user, const QDateTime &down, const QDateTime &publish)
    {
        // One parameter set serves every kind. Each table gives its own meaning to :d and :p.
        const db::Params p {{QStringLiteral("u"), user}, {QStringLiteral("d"), down}, {QStringLiteral("p"), publish}};
        switch (kind) {
        case STKejian:
            exec(QStringLiteral("insert into CswFiles(UserId, FTPDownDate, PublishDate) values(:u, :d, :p)"), p);
            break;
        case STPaper:
            exec(QStringLiteral("insert into Papers(UserId, FtpDownDate, PublishDate) values(:u, :d, :p)"), p);
            break;
        case STHomework:
            exec(QStringLiteral("insert into Homework(UserId, FtpDownDate, PublishDate) values(:u, :d, :p)"), p);
            break;
        case STTeacherReply:
            // For teacher replies the down date goes into AskDate and the publish date into
            // AnswerDate.
            exec(QStringLiteral("insert into Questions(UserId, AskDate, AnswerDate) values(:u, :d, :p)"), p);
            break;
        case STReCommandReading:
            exec(
                QStringLiteral("insert into RecommandReading(UserId, FtpDownDate, PublishDate) values(:u, :d, :p)"), p);
            break;
        case STClassNotice:
            exec(QStringLiteral("insert into ClassNotice(UserId, FtpDownDate, PublishDate) values(:u, :d, :p)"), p);
            break;
        default:
            // FAIL returns from this void function, so an unsupported kind inserts nothing and
            // fails the test.
            FAIL();
        }
    }

    struct Window {
        QDateTime begin, server, syn;
    };
    Window window(TDownloadCenter &center, TSynType kind)
    {
        // All three dates start at zeroSyncDate. This lets a GetSynDates call that changes nothing
        // be seen as the 1899-12-30 value.
        Window w {zeroSyncDate(), zeroSyncDate(), zeroSyncDate()};
        center.GetSynDates(kind, w.begin, w.server, w.syn);
        return w;
    }
};

// One case per window rule. begin and syn are what GetSynDates must give; the server date is
// always the test clock's.
struct WindowCase {
    const char *name;
    TSynType kind;
    const char *storedDown; // nullptr: no row for the student
    const char *storedPublish;
    const char *begin; // expected
    const char *syn;
};

// The server's clock is the test clock: 2014-03-05 14:22:07.
const WindowCase kWindowCases[] = {
    {"no rows: 14 days back, no sync start", STKejian, nullptr, nullptr, "2014-02-19 14:22:07", "1899-12-30 00:00:00"},
    {"exactly 14 days keeps the stored date", STKejian, "2014-02-19 14:22:07", "2014-02-10 09:00:00",
        "2014-02-19 14:22:07", "2014-02-10 09:00:00"},
    {"one second older is cut to 14 days", STKejian, "2014-02-19 14:22:06", "2014-02-10 09:00:00",
        "2014-02-19 14:22:07", "2014-02-10 09:00:00"},
    {"a recent download date is the begin", STPaper, "2014-03-03 10:00:00", "2014-03-01 08:00:00",
        "2014-03-03 10:00:00", "2014-03-01 08:00:00"},
    {"homework", STHomework, "2014-03-04 10:00:00", "2014-03-02 08:00:00", "2014-03-04 10:00:00",
        "2014-03-02 08:00:00"},
    {"reading", STReCommandReading, "2014-03-04 11:00:00", "2014-03-02 09:00:00", "2014-03-04 11:00:00",
        "2014-03-02 09:00:00"},
    {"notices", STClassNotice, "2014-03-04 12:00:00", "2014-03-02 10:00:00", "2014-03-04 12:00:00",
        "2014-03-02 10:00:00"},
    {"teacher replies always ask for 14 days; answers give the sync start", STTeacherReply, "2014-03-04 12:00:00",
        "2014-03-03 16:00:00", "2014-02-19 14:22:07", "2014-03-03 16:00:00"},
    {"a stored date after the server's time stays", STKejian, "2014-03-06 00:00:00", "2014-03-01 00:00:00",
        "2014-03-06 00:00:00", "2014-03-01 00:00:00"},
};

TEST_F(SynDatesTest, WindowTable)
{
    // The six tables are emptied for each case, so an earlier case's rows never move the window.
    for (const WindowCase &c : kWindowCases) {
        SCOPED_TRACE(c.name);
        for (const char *table : {"CswFiles", "Papers", "Homework", "Questions", "RecommandReading", "ClassNotice"})
            exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        // Another student's newer rows never move the window.
        store(c.kind, QStringLiteral("other"), at(QStringLiteral("2014-03-05 12:00:00")),
            at(QStringLiteral("2014-03-05 12:00:00")));
        if (c.storedDown)
            store(c.kind, QStringLiteral("stu1"), at(QString::fromLatin1(c.storedDown)),
                at(QString::fromLatin1(c.storedPublish)));

        auto center = makeCenter();
        // The server time comes from the test clock, not from a SOAP request. Every case therefore
        // sees 2014-03-05 14:22:07.
        center->setServerTimeSource([this](QDateTime &t) {
            t = clock.now();
            return true;
        });
        const Window w = window(*center, c.kind);
        EXPECT_EQ(syncDateText(w.begin), QLatin1String(c.begin));
        EXPECT_EQ(syncDateText(w.server), QStringLiteral("2014-03-05 14:22:07"));
        EXPECT_EQ(syncDateText(w.syn), QLatin1String(c.syn));
    }
}

TEST_F(SynDatesTest, OneServerTimeRequestAndFailureKeepsTheGivenDates)
{
    store(STKejian, QStringLiteral("stu1"), at(QStringLiteral("2014-03-01 00:00:00")),
        at(QStringLiteral("2014-03-01 00:00:00")));
    // With a stored date of 2014-03-01, inside 14 days of the server time, the begin stays that
    // stored date.
    serveServerTime(QStringLiteral("2014-03-05 14:22:07"));
    {
        auto center = makeCenter(true);
        const Window w = window(*center, STKejian);
        EXPECT_EQ(serverTimeRequests(), 1);
        EXPECT_EQ(syncDateText(w.begin), QStringLiteral("2014-03-01 00:00:00"));
        EXPECT_EQ(syncDateText(w.server), QStringLiteral("2014-03-05 14:22:07"));
        // Getting the server time writes exactly one progress line.
        EXPECT_EQ(
            center->progressLines(), QStringList {QStringLiteral("2014-03-05 14:22:07     获得服务器时间...完成!")});
    }

    // A reply that is no date: the three dates stay what the step gave.
    serveServerTime(QStringLiteral("not a time"));
    auto center = makeCenter(true);
    const Window w = window(*center, STKejian);
    EXPECT_EQ(syncDateText(w.begin), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(syncDateText(w.server), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(syncDateText(w.syn), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(center->progressLines(), QStringList {QStringLiteral("2014-03-05 14:22:07     获得服务器时间...失败!")});
}

// The centre reads SysParams once; each value is the one the lookup by key finds, and one the
// centre itself sets, or another program sets before the next run, is seen.
TEST_F(SynDatesTest, ParamValuesAreTheLookupsByKey)
{
    // The keys differ only by case or trailing space, and one value is null. These rows check that
    // the centre's reads match a plain TCommon's for each key.
    exec(QStringLiteral("insert into SysParams(ParamKey, ParamValue) values('Dup', 'first  '), ('DUP', 'second'), "
                        "('Blank', null), ('Spaced ', 'x')"));
    auto center = makeCenter();
    TCommon plain;
    for (const char *key : {"WebServer", "webserver", "UserId", "Dup", "dup", "Blank", "Spaced", "Spaced ", "Missing"})
        EXPECT_EQ(center->common()->GetParamValue(QLatin1String(key)), plain.GetParamValue(QLatin1String(key))) << key;
    // "dup" finds the first row stored, 'first  ', with its trailing spaces gone.
    EXPECT_EQ(center->common()->GetParamValue(QStringLiteral("dup")), QStringLiteral("first"));

    ASSERT_TRUE(center->common()->SetParamValue(QStringLiteral("Dup"), QStringLiteral("set")));
    // A value set through "Dup" is read back through "DUP", so the centre's own writes are seen
    // under any case of the key.
    EXPECT_EQ(center->common()->GetParamValue(QStringLiteral("DUP")), QStringLiteral("set"));

    // A write made outside the centre is seen by the next centre created.
    setParam(QStringLiteral("UserId"), QStringLiteral("changed"));
    EXPECT_EQ(makeCenter()->common()->GetParamValue(QStringLiteral("UserId")), QStringLiteral("changed"));
}

// The connection a centre ends with serves the next centre of the same program folder, and
// sees what another connection wrote in between.
TEST_F(SynDatesTest, NextCentreTakesTheLastConnection)
{
    sqlite3 *first = nullptr;
    {
        auto center = makeCenter();
        first = center->connection().handle();
    }
    setParam(QStringLiteral("UserId"), QStringLiteral("next"));
    {
        auto center = makeCenter();
        // The second centre reuses the same sqlite handle, yet it still reads the UserId written
        // in between.
        EXPECT_EQ(center->connection().handle(), first);
        EXPECT_EQ(center->common()->GetParamValue(QStringLiteral("UserId")), QStringLiteral("next"));
    }

    // Once another program folder exists, the next centre opens that folder's database file and is
    // connected to it.
    testing_support::TempProgramDir other;
    auto center = makeCenter();
    EXPECT_EQ(center->connection().path(), other.databaseFile());
    EXPECT_TRUE(center->connected());
}

TEST(SyncRoutinesTest, WrapCData)
{
    EXPECT_EQ(TDownloadCenter::WrapCData(QString()), QStringLiteral("<![CDATA[]]>"));
    // A "]]>" inside the text is split with a space into "] ]>", so it cannot close the section
    // early.
    EXPECT_EQ(TDownloadCenter::WrapCData(QStringLiteral("a]]>b")), QStringLiteral("<![CDATA[a] ]>b]]>"));
    EXPECT_EQ(
        TDownloadCenter::WrapCData(QStringLiteral("<![CDATA[x]]>")), QStringLiteral("<![CDATA[< ![CDATA[x] ]>]]>"));
    // Characters XML cannot carry, also where leaving them out joins a marker.
    EXPECT_EQ(TDownloadCenter::WrapCData(QStringLiteral("a\u000B]\u0001]>") + QChar(0xD800) + QStringLiteral("b")),
        QStringLiteral("<![CDATA[a] ]>b]]>"));
}

TEST(SyncRoutinesTest, FindEQCodeTakesTheFirstMatch)
{
    // The result is the second value of the first pair whose first value matches. An empty list or
    // no match gives -1.
    EXPECT_EQ(TDownloadCenter::FindEQCode({}, 1), -1);
    const QVector<StruEQ> pairs {{3, 30}, {1, 10}, {1, 11}};
    EXPECT_EQ(TDownloadCenter::FindEQCode(pairs, 1), 10);
    EXPECT_EQ(TDownloadCenter::FindEQCode(pairs, 3), 30);
    EXPECT_EQ(TDownloadCenter::FindEQCode(pairs, 2), -1);
}

TEST_F(SynDatesTest, CountingQueries)
{
    // Every user's results count; accepted ones and null flags do not.
    for (const auto &[user, flag] : {std::pair {"stu1", QVariant(0)}, {"stu1", QVariant(-1)}, {"other", QVariant(0)},
             {"stu1", QVariant(1)}, {"stu1", QVariant()}})
        exec(QStringLiteral("insert into TestResult(UserId, IsUploaded) values(:u, :f)"),
            {{QStringLiteral("u"), QString::fromLatin1(user)}, {QStringLiteral("f"), flag}});
    // Questions rows: only stu1's rows with status 0 count, which gives 2. The other student's
    // status 0 row is not included.
    for (const auto &[user, status] : {std::pair {"stu1", 0}, {"stu1", 1}, {"other", 0}, {"stu1", 0}})
        exec(QStringLiteral("insert into Questions(UserId, quesStatus) values(:u, :s)"),
            {{QStringLiteral("u"), QString::fromLatin1(user)}, {QStringLiteral("s"), status}});
    auto center = makeCenter();
    EXPECT_EQ(center->GetUploadCswNum(), 3);
    EXPECT_EQ(center->GetQuestionNum(), 2);
}

} // namespace
