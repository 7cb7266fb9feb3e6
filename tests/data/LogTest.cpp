#include "client/data/Common.h"
#include "platform/base/Ansi.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(WriteLog, RecordBytesUnderAFixedClock)
{
    testing_support::TempProgramDir dir;
    testing_support::FakeClock clock(QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7)));
    WriteLog(QStringLiteral("error.log"), QStringLiteral("T"), QStringLiteral("x"));
    WriteLog(QStringLiteral("error.log"), QString(), QStringLiteral("中文"));
    EXPECT_EQ(dir.readFile(QStringLiteral("log/error.log")),
        QByteArray("2014-03-05 14:22:07:T********:\r\nx\r\n2014-03-05 14:22:07:********:\r\n")
            + base::toAnsi(QStringLiteral("中文")) + "\r\n");
}

TEST(WriteLog, WithoutALogFolderNothingIsCreated)
{
    testing_support::TempProgramDir dir({.withDatabase = false, .withLog = false});
    WriteLog(QStringLiteral("error.log"), QStringLiteral("T"), QStringLiteral("x"));
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("log"))).exists());
}

TEST(WriteLog, ConcurrentRecordsAreNeitherLostNorTorn)
{
    testing_support::TempProgramDir dir;
    constexpr int kThreads = 8, kRecords = 500;
    QList<QThread *> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads << QThread::create([t] {
            for (int i = 0; i < kRecords; ++i)
                WriteLog(QStringLiteral("Download.log"), QStringLiteral("thread%1").arg(t),
                    QStringLiteral("record %1 of %2").arg(i).arg(t));
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    const QList<QByteArray> lines = dir.readFile(QStringLiteral("log/Download.log")).split('\n');
    ASSERT_EQ(lines.size(), kThreads * kRecords * 2 + 1);
    QHash<QByteArray, int> perThread;
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const QByteArray head = lines[i], body = lines[i + 1];
        ASSERT_TRUE(head.endsWith("********:\r")) << head.constData();
        const QByteArray thread = head.mid(20, head.indexOf('*') - 20); // after "yyyy-MM-dd HH:mm:ss:"
        ASSERT_TRUE(body.endsWith(" of " + thread.mid(6) + "\r")) << body.constData();
        ++perThread[thread];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(perThread.value(QByteArray("thread") + QByteArray::number(t)), kRecords);
}

} // namespace
