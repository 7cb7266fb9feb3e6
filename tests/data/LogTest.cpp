#include "client/data/Common.h"
#include "client/data/LogFile.h"
#include "platform/base/Ansi.h"
#include "platform/base/ProgramDir.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProcessLocks.h"
#include "tests/support/TempProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writer w's records to Download.log: title "writerW", texts "record i of W" in order.
bool writeRecords(int writer, int recordCount)
{
    bool all = true;
    for (int i = 0; i < recordCount; ++i)
        all = WriteLog(QStringLiteral("Download.log"), QStringLiteral("writer%1").arg(writer),
                  QStringLiteral("record %1 of %2").arg(i).arg(writer))
            && all;
    return all;
}

// Each of the threads writes its records at once.
void writeFromThreads(int threadCount, int recordCount)
{
    QList<QThread *> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads << QThread::create([t, recordCount] { writeRecords(t, recordCount); });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
}

// The (writer, record) numbers of bytes writeRecords wrote, in file order; false when the
// bytes are not whole records in the record format, each text naming its head's writer
// ("writerN" / "record i of N").
bool readWriterRecords(const QByteArray &bytes, QList<QPair<int, int>> &records)
{
    static const QRegularExpression head(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:writer(\d+)\*{8}:$)"));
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

// The size of the longest record writeRecords writes for so many writers and records.
qsizetype longestRecord(int writerCount, int recordCount)
{
    return record(QStringLiteral("writer%1").arg(writerCount - 1),
        QStringLiteral("record %1 of %2").arg(recordCount - 1).arg(writerCount - 1))
        .size();
}

// Moving aside drops only the oldest records: Download.1.log and Download.log together are
// the last records written, in order, so each writer's records there run without a gap to
// its last; and a file is moved aside only when full. An older copy that a fresh file
// replaced, or a file cut short, breaks one or the other.
void expectOnlyTheOldestRecordsDropped(
    const testing_support::TempProgramDir &dir, qint64 limit, int writerCount, int recordCount)
{
    EXPECT_EQ(QDir(dir.file(QStringLiteral("log")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({QStringLiteral("Download.1.log"), QStringLiteral("Download.log")}));
    const QByteArray older = dir.readFile(QStringLiteral("log/Download.1.log"));
    EXPECT_GT(older.size() + longestRecord(writerCount, recordCount), limit);
    QList<QPair<int, int>> records;
    for (const QByteArray &bytes : {older, dir.readFile(QStringLiteral("log/Download.log"))}) {
        EXPECT_LE(bytes.size(), limit);
        EXPECT_GT(bytes.size(), 0);
        EXPECT_TRUE(readWriterRecords(bytes, records));
    }
    QMap<int, QList<int>> perWriter;
    for (const auto &[writer, i] : records)
        perWriter[writer].append(i);
    for (auto it = perWriter.cbegin(); it != perWriter.cend(); ++it) {
        SCOPED_TRACE(it.key());
        const QList<int> &numbers = it.value();
        EXPECT_EQ(numbers.last(), recordCount - 1);
        for (qsizetype k = 1; k < numbers.size(); ++k)
            ASSERT_EQ(numbers[k], numbers[k - 1] + 1);
    }
}

// Looks at each older copy of log/Download.log that a move puts in place, while it runs,
// and counts those that are not full: the end state shows only the last move.
class OlderCopyWatch {
public:
    OlderCopyWatch(const QString &logFolder, qint64 fullSize)
        : m_older(QFile::encodeName(logFolder + QStringLiteral("/Download.1.log"))),
          m_fullSize(fullSize),
          m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(logFolder).constData(), IN_MOVED_TO) >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~OlderCopyWatch() { stop(); }
    OlderCopyWatch(const OlderCopyWatch &) = delete;
    OlderCopyWatch &operator=(const OlderCopyWatch &) = delete;

    bool watching() const { return m_thread.joinable(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int seen() const { return m_seen; }
    int notFull() const { return m_notFull; }

private:
    void run()
    {
        alignas(inotify_event) char buffer[16384];
        pollfd events {m_fd, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&events, 1, 20) <= 0) // the time only bounds how late the stop is seen
                continue;
            bool moved = false;
            ssize_t n;
            while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                    moved = moved || (e->len > 0 && std::strcmp(e->name, "Download.1.log") == 0);
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
            struct stat st { };
            if (moved && ::stat(m_older.constData(), &st) == 0) {
                ++m_seen;
                if (st.st_size < m_fullSize)
                    ++m_notFull;
            }
        }
    }

    QByteArray m_older;
    qint64 m_fullSize;
    int m_fd;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_seen {0};
    std::atomic<int> m_notFull {0};
    std::thread m_thread;
};

TEST(WriteLog, ConcurrentWritersMoveTheFileAsideWithoutLosingTearingOrOverfilling)
{
    testing_support::TempProgramDir dir;
    constexpr qint64 kLimit = 8192;
    const LogLimit limit(kLimit);
    testing_support::CapturedStderr captured;
    constexpr int kThreads = 8, kRecords = 400; // about 25 times the bound
    writeFromThreads(kThreads, kRecords);
    EXPECT_TRUE(captured.text().isEmpty()) << captured.text().toStdString();
    expectOnlyTheOldestRecordsDropped(dir, kLimit, kThreads, kRecords);
}

// "program folder|bound|writer|records" for a copy of this test program that writes as
// one more program: two students of one machine sharing a program folder.
constexpr char kWriterJob[] = "CORVELLO_TEST_LOG_WRITER";

TEST(WriteLogInAnotherProgram, DISABLED_WritesItsRecords)
{
    const QStringList job = qEnvironmentVariable(kWriterJob).split(QLatin1Char('|'));
    ASSERT_EQ(job.size(), 4);
    base::setProgramDir(job[0]);
    const LogLimit limit(job[1].toLongLong());
    EXPECT_TRUE(writeRecords(job[2].toInt(), job[3].toInt()));
}

TEST(WriteLog, ProgramsWritingOneLogMoveItAsideWithoutLosingTheOlderCopy)
{
    testing_support::TempProgramDir dir;
    constexpr qint64 kLimit = 4096;
    constexpr int kPrograms = 2, kRecords = 5000; // about 60 times the bound each
    OlderCopyWatch watch(dir.file(QStringLiteral("log")), kLimit + 1 - longestRecord(kPrograms, kRecords));
    ASSERT_TRUE(watch.watching());
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int w = 0; w < kPrograms; ++w) {
        auto &program = programs.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterJob),
            QStringLiteral("%1|%2|%3|%4").arg(dir.path()).arg(kLimit).arg(w).arg(kRecords));
        program->setProcessEnvironment(env);
        program->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=WriteLogInAnotherProgram.DISABLED_WritesItsRecords"),
                QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    for (auto &program : programs) {
        ASSERT_TRUE(program->waitForFinished(100'000));
        const QString err = QString::fromLocal8Bit(program->readAllStandardError());
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardOutput().toStdString() << err.toStdString();
        // A move that failed would have said so, and started the file afresh.
        EXPECT_FALSE(err.contains(QStringLiteral("log/Download.log: "))) << err.toStdString();
    }
    watch.stop();
    EXPECT_GT(watch.seen(), 0);
    EXPECT_EQ(watch.notFull(), 0) << "of " << watch.seen() << " older copies seen";
    expectOnlyTheOldestRecordsDropped(dir, kLimit, kPrograms, kRecords);
}

// Another program holds the log folder's lock and does not let go (it is stopped): the first
// record waits for it a moment, then goes out without it and says so, once; the records after
// it do not wait again, and are appended without moving the file aside. Once the lock is
// free, records take it again and the file is moved aside at its bound as ever.
TEST(WriteLog, ALockThatIsNeverLetGoDoesNotHoldTheRecordsBack)
{
    testing_support::TempProgramDir dir;
    testing_support::FakeClock clock(QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7)));
    const LogLimit limit(100); // two records of 42 bytes
    testing_support::StoppedLockHolder holder(dir.file(QStringLiteral("log")));
    ASSERT_TRUE(holder.held());
    const QStringList texts = {
        QStringLiteral("record 1"), QStringLiteral("record 2"), QStringLiteral("record 3"), QStringLiteral("record 4")};
    QByteArray expected;
    for (const QString &text : texts)
        expected += record(QStringLiteral("T"), text);

    testing_support::CapturedStderr captured;
    // On a thread of its own: a record that waited without end would hold the test too.
    auto written = std::async(std::launch::async, [&] {
        bool all = true;
        for (const QString &text : texts)
            all = WriteLog(QStringLiteral("Download.log"), QStringLiteral("T"), text) && all;
        return all;
    });
    if (written.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        holder.release();
        written.wait();
        FAIL() << "the records waited for the lock without end";
    }
    EXPECT_TRUE(written.get());
    const QString said = captured.text();
    EXPECT_EQ(said.count(QStringLiteral("log/Download.log: ")), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("without the lock"))) << said.toStdString();
    EXPECT_EQ(dir.readFile(QStringLiteral("log/Download.log")), expected);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("log/Download.1.log"))));

    holder.release();
    EXPECT_TRUE(WriteLog(QStringLiteral("Download.log"), QStringLiteral("T"), QStringLiteral("record 5")));
    EXPECT_EQ(dir.readFile(QStringLiteral("log/Download.1.log")), expected);
    EXPECT_EQ(
        dir.readFile(QStringLiteral("log/Download.log")), record(QStringLiteral("T"), QStringLiteral("record 5")));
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
        const QByteArray writer = head.mid(20, head.indexOf('*') - 20); // after "yyyy-MM-dd HH:mm:ss:"
        ASSERT_TRUE(body.endsWith(" of " + writer.mid(6) + "\r")) << body.constData();
        ++perThread[writer];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(perThread.value(QByteArray("writer") + QByteArray::number(t)), kRecords);
}

} // namespace
