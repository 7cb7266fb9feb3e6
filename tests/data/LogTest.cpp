#include "client/data/Common.h"
#include "client/data/LogFile.h"
#include "platform/base/Ansi.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A bound of the test's own, the program's again when the test ends.
class LogLimit {
public:
    explicit LogLimit(qint64 bytes) { setLogFileLimit(bytes); }
    ~LogLimit() { setLogFileLimit(0); }
    LogLimit(const LogLimit &) = delete;
    LogLimit &operator=(const LogLimit &) = delete;
};

// One record as WriteLog writes it at 2014-03-05 14:22:07.
QByteArray record(const QString &title, const QString &text)
{
    return "2014-03-05 14:22:07:" + base::toAnsi(title) + "********:\r\n" + base::toAnsi(text) + "\r\n";
}

// Each of the threads writes its records "record i of t" to Download.log at once.
void writeFromThreads(int threadCount, int recordCount)
{
    QList<QThread *> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads << QThread::create([t, recordCount] {
            for (int i = 0; i < recordCount; ++i)
                WriteLog(QStringLiteral("Download.log"), QStringLiteral("thread%1").arg(t),
                    QStringLiteral("record %1 of %2").arg(i).arg(t));
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
}

// The (thread, record) numbers of bytes writeFromThreads wrote, in file order; false
// when the bytes are not whole records in the record format, each text naming its head's
// thread ("threadN" / "record i of N").
bool readThreadRecords(const QByteArray &bytes, QList<QPair<int, int>> &records)
{
    static const QRegularExpression head(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:thread(\d+)\*{8}:$)"));
    static const QRegularExpression body(QStringLiteral(R"(^record (\d+) of (\d+)$)"));
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || !lines.takeLast().isEmpty() || lines.size() % 2 != 0)
        return false;
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        if (!lines[i].endsWith('\r') || !lines[i + 1].endsWith('\r'))
            return false;
        const QRegularExpressionMatch h = head.match(QString::fromLatin1(lines[i].chopped(1)));
        const QRegularExpressionMatch b = body.match(QString::fromLatin1(lines[i + 1].chopped(1)));
        if (!h.hasMatch() || !b.hasMatch() || h.captured(1) != b.captured(2))
            return false;
        records.append({h.captured(1).toInt(), b.captured(1).toInt()});
    }
    return true;
}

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

TEST(WriteLog, OlderCopyKeepsTheExtension)
{
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("Download.log"), QStringLiteral("Download.1.log")},
        {QStringLiteral("UpdatePassword.xml"), QStringLiteral("UpdatePassword.1.xml")},
        {QStringLiteral("GetTableInfo"), QStringLiteral("GetTableInfo.1")},
        {QStringLiteral("a.b.log"), QStringLiteral("a.b.1.log")},
    };
    for (const auto &[name, older] : cases)
        EXPECT_EQ(olderLogName(name), older) << name.toStdString();
}

// Each record is 42 bytes: two fit under a bound of 100, the third moves them aside.
TEST(WriteLog, AFilePastItsBoundMovesToItsOneOlderCopy)
{
    testing_support::TempProgramDir dir;
    testing_support::FakeClock clock(QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7)));
    const LogLimit limit(100);
    const auto write
        = [](const QString &text) { EXPECT_TRUE(WriteLog(QStringLiteral("Download.log"), QStringLiteral("T"), text)); };
    const QString current = QStringLiteral("log/Download.log");
    const QString older = QStringLiteral("log/Download.1.log");
    const QString r[] = {QStringLiteral("record 1"), QStringLiteral("record 2"), QStringLiteral("record 3"),
        QStringLiteral("record 4"), QStringLiteral("record 5")};
    ASSERT_EQ(record(QStringLiteral("T"), r[0]).size(), 42);

    write(r[0]);
    write(r[1]);
    EXPECT_FALSE(QFile::exists(dir.file(older)));
    write(r[2]);
    EXPECT_EQ(dir.readFile(older), record(QStringLiteral("T"), r[0]) + record(QStringLiteral("T"), r[1]));
    EXPECT_EQ(dir.readFile(current), record(QStringLiteral("T"), r[2]));
    write(r[3]);
    write(r[4]); // the older copy is replaced, never a second one made
    EXPECT_EQ(dir.readFile(older), record(QStringLiteral("T"), r[2]) + record(QStringLiteral("T"), r[3]));
    EXPECT_EQ(dir.readFile(current), record(QStringLiteral("T"), r[4]));

    // A record larger than the bound is still written whole, in a file of its own.
    const QString big(200, QLatin1Char('x'));
    write(big);
    EXPECT_EQ(dir.readFile(older), record(QStringLiteral("T"), r[4]));
    EXPECT_EQ(dir.readFile(current), record(QStringLiteral("T"), big));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("log"))).entryList(QDir::Files, QDir::Name),
        QStringList({QStringLiteral("Download.1.log"), QStringLiteral("Download.log")}));
}

TEST(WriteLog, ConcurrentWritersMoveTheFileAsideWithoutLosingTearingOrOverfilling)
{
    testing_support::TempProgramDir dir;
    constexpr qint64 kLimit = 8192;
    const LogLimit limit(kLimit);
    testing_support::CapturedStderr captured;
    constexpr int kThreads = 8, kRecords = 400; // about 25 times the bound
    writeFromThreads(kThreads, kRecords);
    EXPECT_TRUE(captured.text().isEmpty()) << captured.text().toStdString();
    EXPECT_EQ(QDir(dir.file(QStringLiteral("log"))).entryList(QDir::Files, QDir::Name),
        QStringList({QStringLiteral("Download.1.log"), QStringLiteral("Download.log")}));
    // Moving aside drops only the oldest records: the older copy and the file together are
    // the last records written, so each thread's records there run without a gap to its last.
    QList<QPair<int, int>> records;
    for (const char *name : {"log/Download.1.log", "log/Download.log"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = dir.readFile(QString::fromLatin1(name));
        EXPECT_LE(bytes.size(), kLimit);
        EXPECT_GT(bytes.size(), 0);
        EXPECT_TRUE(readThreadRecords(bytes, records));
    }
    QMap<int, QList<int>> perThread;
    for (const auto &[thread, i] : records)
        perThread[thread].append(i);
    for (auto it = perThread.cbegin(); it != perThread.cend(); ++it) {
        SCOPED_TRACE(it.key());
        const QList<int> &numbers = it.value();
        EXPECT_EQ(numbers.last(), kRecords - 1);
        for (qsizetype k = 1; k < numbers.size(); ++k)
            ASSERT_EQ(numbers[k], numbers[k - 1] + 1);
    }
}

TEST(WriteLog, AFailedWriteGoesToStandardErrorWithTheRecordAndTheReason)
{
    struct Case {
        const char *name;
        std::function<bool(const QString &path)> spoil; // of the log file's path
        QString reason;
    };
    const Case cases[] = {
        {"a full disk", [](const QString &path) { return QFile::link(QStringLiteral("/dev/full"), path); },
            QStringLiteral("No space left on device")},
        {"a folder in the file's place", [](const QString &path) { return QDir().mkdir(path); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempProgramDir dir;
        ASSERT_TRUE(c.spoil(dir.file(QStringLiteral("log/error.log"))));
        testing_support::CapturedStderr captured;
        EXPECT_FALSE(WriteLog(QStringLiteral("error.log"), QStringLiteral("Title"), QStringLiteral("记录的内容")));
        const QString text = captured.text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("log/error.log: "))) << text.toStdString(); // nothing else
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_GT(text.indexOf('\n'), QStringLiteral("log/error.log: ").size()) << text.toStdString(); // a reason
        EXPECT_TRUE(text.contains(QStringLiteral(":Title********:\r\n记录的内容\r\n"))) << text.toStdString();
    }
}

TEST(WriteLog, ConcurrentRecordsAreNeitherLostNorTorn)
{
    testing_support::TempProgramDir dir;
    constexpr int kThreads = 8, kRecords = 500;
    writeFromThreads(kThreads, kRecords);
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
