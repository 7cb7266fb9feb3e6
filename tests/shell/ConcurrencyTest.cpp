// Cycles at the same time: the busy bits keep any step from running twice at once, and a
// stop request ends a cycle between its steps. The server holds one request until the test
// has seen what it waits for, so the overlaps are certain, not left to timing.
#include "tests/support/CycleFixture.h"

#include "client/data/Global.h"
#include "client/sync/AutoDownloadThread.h"
#include "client/sync/AutoSynchroThread.h"
#include "client/sync/DownloadMgr.h"
#include "platform/base/JetDate.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QMap>
#include <QPointer>

#include <condition_variable>
#include <mutex>

using namespace cycles_test;

namespace {

// Counts the requests in flight per name and holds the first request of one name until
// released.
class Tracker {
public:
    explicit Tracker(QString held) : m_held(std::move(held)) { }

    void enter(const QString &name)
    {
        std::unique_lock lock(m_mutex);
        const int n = ++m_inFlight[name];
        m_most[name] = std::max(m_most.value(name), n);
        ++m_seen[name];
        m_changed.notify_all();
        if (name == m_held && m_seen[name] == 1)
            m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
    }
    void leave(const QString &name)
    {
        std::lock_guard lock(m_mutex);
        --m_inFlight[name];
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int seen(const QString &name) const
    {
        std::lock_guard lock(m_mutex);
        return m_seen.value(name);
    }
    QMap<QString, int> most() const
    {
        std::lock_guard lock(m_mutex);
        return m_most;
    }

private:
    const QString m_held;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QMap<QString, int> m_inFlight, m_most, m_seen;
    bool m_released = false;
};

class ConcurrencyTest : public CycleFixture {
protected:
    // Every SOAP operation goes through the tracker.
    void trackOperations(const std::shared_ptr<Tracker> &tracker)
    {
        for (const QString &op : soap->operations()) {
            const testplatform::SoapService::Operation inner = soap->operation(op);
            soap->add(op, [tracker, op, inner](const QString &xml) {
                tracker->enter(op);
                const QString reply = inner(xml);
                tracker->leave(op);
                return reply;
            });
        }
    }
    bool seen(const Tracker &t, const QString &name) const
    {
        return shell_testing::processUntil([&] { return t.seen(name) > 0; }, 60000);
    }
};

TEST_F(ConcurrencyTest, TwoDownloadCyclesNeverRunOneStepTwiceAtOnce)
{
    signIn();
    // The first cycle is held inside its teacher-reply request until the second has moved
    // on to courseware.
    auto tracker = std::make_shared<Tracker>(QStringLiteral("GetQuestions"));
    soap->add(QStringLiteral("GetCourseWareList"),
        [tracker, inner = soap->operation(QStringLiteral("GetCourseWareList"))](const QString &xml) {
            tracker->release();
            return inner(xml);
        });
    trackOperations(tracker);
    QTimer first, second;
    const QPointer<TAutoDownloadThread> a = startDownloadCycle(first);
    ASSERT_TRUE(seen(*tracker, QStringLiteral("GetQuestions")));
    const QPointer<TAutoDownloadThread> b = startDownloadCycle(second);
    ASSERT_TRUE(awaitEnd(a));
    ASSERT_TRUE(awaitEnd(b));

    for (auto it = tracker->most().cbegin(); it != tracker->most().cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    // The second cycle found the teacher replies busy and left them to the first.
    EXPECT_EQ(tracker->seen(QStringLiteral("GetQuestions")), 1);
    EXPECT_EQ(takeRefreshes().size(), 12);
    EXPECT_TRUE(first.isActive());
    EXPECT_TRUE(second.isActive());
    EXPECT_EQ(g_SynBusy.bits(), 0);

    // Everything is stored once, and the two cycles' rows add up to the sample set.
    EXPECT_EQ(rows(QStringLiteral("CswFiles")), 3);
    EXPECT_EQ(rows(QStringLiteral("Papers")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PaperQuestion")), 5);
    EXPECT_EQ(rows(QStringLiteral("Homework")), 1);
    EXPECT_EQ(rows(QStringLiteral("RecommandReading")), 1);
    EXPECT_EQ(rows(QStringLiteral("ClassNotice")), 1);
    EXPECT_EQ(rows(QStringLiteral("Questions")), 1);
    EXPECT_EQ(
        scalar(QStringLiteral("select sum(KejianNum) || ' ' || sum(HomeworkNum) || ' ' || sum(PaperNum) || ' ' || "
                              "sum(RecommandReadNum) || ' ' || sum(ClassNoticeNum) || ' ' || sum(TeacherReplyNum) "
                              "from DownloadLog"))
            .toString(),
        QStringLiteral("3 1 2 1 1 1"));
}

TEST_F(ConcurrencyTest, TwoUploadCyclesSendEachResultOnce)
{
    signIn();
    const QString now = QString::number(base::toJetDay(QDateTime::currentDateTime()), 'f', 6);
    exec(QStringLiteral(
        "insert into TestResult(PKID, UserId, FileId, ColumnType, CostTime, FileName, TestTime, IsUploaded, "
        "TestType) values('R1', 'student1', 'KJ-1', 1, 0, 'a\\b', %1, 0, 0)")
             .arg(now));
    exec(QStringLiteral(
        "insert into TestResult(PKID, UserId, FileId, ColumnType, CostTime, FileName, TestTime, IsUploaded, "
        "TestType) values('P1', 'student1', '9001', 2, 0, '9001.csw', %1, 0, 1)")
             .arg(now));
    // Both upload addresses share the one busy bit: count them as one.
    auto tracker = std::make_shared<Tracker>(QStringLiteral("upload"));
    for (const char *path : {testplatform::kUploadPath, testplatform::kUploadPaperPath}) {
        platform.setHandler(QString::fromLatin1(path), [tracker](const testplatform::Request &) {
            tracker->enter(QStringLiteral("upload"));
            tracker->leave(QStringLiteral("upload"));
            return testplatform::Reply::xml(QString::fromLatin1(testplatform::kUploadAccepted));
        });
    }
    QTimer first, second;
    const QPointer<TAutoSynchroThread> a = startUploadCycle(first);
    ASSERT_TRUE(seen(*tracker, QStringLiteral("upload")));
    // The second cycle runs its whole course while the first holds the bit.
    ASSERT_TRUE(awaitEnd(startUploadCycle(second)));
    tracker->release();
    ASSERT_TRUE(awaitEnd(a));

    EXPECT_EQ(tracker->most().value(QStringLiteral("upload")), 1);
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPath)), 1);
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded<>1")), 0);
    EXPECT_EQ(g_SynBusy.bits(), 0);
}

TEST_F(ConcurrencyTest, StopRequestEndsTheCycleBeforeItsNextStep)
{
    signIn();
    auto tracker = std::make_shared<Tracker>(QStringLiteral("GetQuestions"));
    trackOperations(tracker);
    QTimer timer;
    const QPointer<TAutoDownloadThread> a = startDownloadCycle(timer);
    ASSERT_TRUE(seen(*tracker, QStringLiteral("GetQuestions")));
    a->requestInterruption(); // what program end asks of every tracked worker
    tracker->release();
    ASSERT_TRUE(awaitEnd(a));

    // No later step runs. The step in flight either finished its work before it saw the
    // request or abandoned it whole, and the cycle's record says which.
    EXPECT_EQ(takeRefreshes(), QList<int> {STTeacherReply});
    EXPECT_EQ(tracker->seen(QStringLiteral("GetCourseWareList")), 0);
    EXPECT_EQ(rows(QStringLiteral("Questions")), count(QStringLiteral("select count(*) from DownloadLog")));
    EXPECT_EQ(rows(QStringLiteral("CswFiles")) + rows(QStringLiteral("Papers")), 0);
    EXPECT_EQ(g_SynBusy.bits(), 0);
}

} // namespace
