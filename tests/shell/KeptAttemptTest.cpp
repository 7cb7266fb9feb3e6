// A committed attempt outlives whatever keeps its save from running when its window closes:
// another program's write lock outlasting the wait, the system's stop under such a lock, a
// kill while the window is open, a full disk. It is stored as soon as it can be (by the upload
// cycle while the client runs, or after the student's next sign-in): exactly once, whole, the
// score as committed, and sent to the platform once.
#include "tests/shell/PaperClientFixture.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace paper_client;

// The client's wait for another program's lock, and that lock, which outlasts it.
constexpr int kBusyMs = 1000;
constexpr int kLockMs = 6000;
// The download cycle; the upload cycle runs at half of it.
constexpr int kCycleMs = 2000;
// The sample attempt: the choice right, both blanks wrong, the written answer not self-scored.
constexpr int kCommittedScore = 5;

const QByteArray kKept = QStringLiteral("测试结果已保留，将在稍后自动保存。").toUtf8();
const QByteArray kFailed = QStringLiteral("保存测试结果没有成功！").toUtf8();

// A small file system of its own (tmpfs) in place of a folder's entries, which a test fills
// up; unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(const QString &at) : m_at(at)
    {
        QDir().mkpath(at);
        m_mounted = ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, "size=16m") == 0;
        m_error = m_mounted ? QString() : qt_error_string(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    const QString &error() const { return m_error; }
    // Writes a file until the disk refuses more; true once it did.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(64 * 1024, 'x');
        ssize_t n = 0;
        while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0) { }
        const bool full = n < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    bool free() { return QFile::remove(filler()); }

private:
    QString filler() const { return m_at + QStringLiteral("/filler"); }

    QString m_at;
    bool m_mounted = false;
    QString m_error;
};

class KeptAttemptTest : public PaperClientFixture {
protected:
    ClientEnvironment keptEnvironment() const
    {
        ClientEnvironment env = environment();
        env.busyTimeoutMs = kBusyMs;
        env.cycleMs = kCycleMs;
        return env;
    }

    // The sample paper opened, answered and committed in the client; its window, or 0 with a
    // failure recorded.
    quint32 committedPaper(ClientProcess &c, const Places &at)
    {
        const quint32 paper = openAndAnswer(c, at);
        if (!paper || !commit(paper, at)) {
            ADD_FAILURE() << "not committed: " << c.errors().constData();
            return 0;
        }
        EXPECT_EQ(pendingFiles().size(), 1) << "kept from the commit on";
        return paper;
    }

    QStringList pendingFiles() const
    {
        return QDir(folder->filePath(QStringLiteral("csw/student1/pending")))
            .entryList({QStringLiteral("*.attempt")}, QDir::Files);
    }

    // Once the client has stored the attempt and the platform accepted it: one result with its
    // answers and answer file, the score as committed, sent once, and nothing left pending.
    void expectStoredAndSentOnce()
    {
        const auto uploaded = [&] {
            return scalar(QStringLiteral("select count(*) from TestResult where FileId=:f and IsUploaded=1"),
                       {{QStringLiteral("f"), kPaperFileId}})
                       .toInt()
                > 0;
        };
        ASSERT_TRUE(waitFor(uploaded)) << shell_testing::errorLog(folder->path()).toStdString();
        const QStringList ids = resultIds();
        ASSERT_EQ(ids.size(), 1);
        const db::Params id = {{QStringLiteral("id"), ids.first()}};
        EXPECT_EQ(scalar(QStringLiteral("select Scores from TestResult where PKID=:id"), id).toInt(), kCommittedScore);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from TestDetail where TestResultID=:id"), id).toInt(), 3);
        EXPECT_EQ(
            scalar(QStringLiteral("select CStatus from Papers where FileID=:f"), {{QStringLiteral("f"), kPaperFileId}})
                .toInt(),
            1);
        const QString answerFile
            = scalar(QStringLiteral("select AnswerFileName from TestResult where PKID=:id"), id).toString();
        EXPECT_TRUE(QFileInfo(folder->filePath(QString(answerFile).replace('\\', '/'))).isFile())
            << answerFile.toStdString();
        EXPECT_EQ(pendingFiles(), QStringList());
        const QList<testplatform::Request> posts
            = platform.requests(QString::fromLatin1(testplatform::kUploadPaperPath));
        ASSERT_EQ(posts.size(), 1);
        // The platform took it (it refuses a document it cannot load): every answer went out.
        const QString data = posts.first().formValue(QStringLiteral("Data"));
        EXPECT_TRUE(data.contains(QStringLiteral("<Ep_Code>9002</Ep_Code>"))) << data.toStdString();
        EXPECT_EQ(data.count(QStringLiteral("<QesInfo>")), 3) << data.toStdString();
    }
};

// 关闭 while another program holds the write lock past the client's wait: the student is told
// the result is kept, and the upload cycle stores and sends it once the lock has ended.
TEST_F(KeptAttemptTest, CloseUnderAnotherProgramsLock)
{
    if (testing_support::sqlcipherTool().isEmpty())
        GTEST_SKIP() << "no sqlcipher command-line tool";
    const Places at = paperPlaces();
    ASSERT_TRUE(freshFolder());
    platform.clearLog();
    ClientProcess client(keptEnvironment());
    const quint32 paper = committedPaper(client, at);
    ASSERT_TRUE(paper);

    ToolLock lock(database(), db::databasePassword(), QStringLiteral("BEGIN IMMEDIATE;"), kLockMs);
    ASSERT_TRUE(lock.held());
    ASSERT_TRUE(display.click(paper, at.close));
    ASSERT_TRUE(client.errorsReach(kKept)) << client.errors().constData();
    EXPECT_FALSE(client.errors().contains(kFailed));
    lock.release();

    expectStoredAndSentOnce();
    client.signal(SIGTERM);
    EXPECT_TRUE(client.endsInOrder(kEndMs));
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 1);
}

// The system's stop, or a kill, while the committed window is open: at the next start the
// attempt is stored and sent once.
TEST_F(KeptAttemptTest, StopUnderALockOrAKillLeavesItForTheNextStart)
{
    const Places at = paperPlaces();
    enum class End { StopUnderLock, Kill };
    struct Case {
        const char *what;
        End end;
    };
    const Case cases[] = {
        {"SIGTERM under another program's write lock", End::StopUnderLock},
        {"kill -9", End::Kill},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.end == End::StopUnderLock && testing_support::sqlcipherTool().isEmpty())
            continue;
        ASSERT_TRUE(freshFolder());
        platform.clearLog();
        {
            ClientProcess client(keptEnvironment());
            ASSERT_TRUE(committedPaper(client, at));
            if (c.end == End::StopUnderLock) {
                ToolLock lock(database(), db::databasePassword(), QStringLiteral("BEGIN IMMEDIATE;"), kLockMs);
                ASSERT_TRUE(lock.held());
                client.signal(SIGTERM);
                EXPECT_TRUE(client.endsInOrder(kBusyMs + kEndMs));
                EXPECT_FALSE(client.errors().contains(kFailed));
                EXPECT_EQ(resultIds(), QStringList()) << "the lock outlasted the save's wait";
            } else {
                client.signal(SIGKILL);
            }
        }
        ASSERT_EQ(pendingFiles().size(), 1);
        EXPECT_EQ(resultIds(), QStringList());
        // Beside it, one cut short as a crash while it was written would leave it.
        const QString pending = folder->filePath(QStringLiteral("csw/student1/pending/"));
        QFile kept(pending + pendingFiles().first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        QFile cut(pending + QStringLiteral("CUT.attempt"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly) && cut.write(kept.readAll().chopped(40)) > 0);
        cut.close();

        ClientProcess next(keptEnvironment());
        ASSERT_TRUE(signInThrough(next)) << next.errors().constData();
        expectStoredAndSentOnce();
        EXPECT_TRUE(QFileInfo::exists(pending + QStringLiteral("CUT.attempt.bad")));
        EXPECT_TRUE(shell_testing::errorLog(folder->path()).contains(QStringLiteral("CUT.attempt.bad")));
        next.signal(SIGTERM);
        EXPECT_TRUE(next.endsInOrder(kEndMs));
        EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 1);
    }
}

// A kill with the committed window open, and the student signs in again typing the name in
// other letter case: the attempt is the same student's, stored and sent once.
TEST_F(KeptAttemptTest, KillThenSignInInOtherLetterCase)
{
    const Places at = paperPlaces();
    ASSERT_TRUE(freshFolder());
    platform.clearLog();
    {
        ClientProcess client(keptEnvironment());
        ASSERT_TRUE(committedPaper(client, at));
        client.signal(SIGKILL);
    }
    ASSERT_EQ(pendingFiles().size(), 1);
    EXPECT_EQ(resultIds(), QStringList());

    ClientProcess next(keptEnvironment());
    const quint32 dialog = next.window(QByteArrayLiteral("TFrmLogin"));
    ASSERT_TRUE(dialog && display.type(dialog, "STUDENT1\r123456\r")) << next.errors().constData();
    expectStoredAndSentOnce();
    const QString pending = folder->filePath(QStringLiteral("csw/student1/pending"));
    EXPECT_EQ(QDir(pending).entryList({QStringLiteral("*.bad")}, QDir::Files), QStringList());
    EXPECT_FALSE(shell_testing::errorLog(folder->path()).contains(QStringLiteral("set aside")));
    next.signal(SIGTERM);
    EXPECT_TRUE(next.endsInOrder(kEndMs));
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 1);
}

// The disk that holds the database and the student's files is full when the window closes: the
// result is kept, and stored and sent once there is room again.
TEST_F(KeptAttemptTest, CloseOnAFullDisk)
{
    const Places at = paperPlaces();
    ASSERT_TRUE(freshFolder());
    SmallDisk disk(folder->filePath(QStringLiteral("disk")));
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error().toStdString();
    // The database and the students' folders live on that disk.
    ASSERT_TRUE(QDir().mkpath(folder->filePath(QStringLiteral("disk/Data"))));
    ASSERT_TRUE(QDir().mkpath(folder->filePath(QStringLiteral("disk/csw"))));
    ASSERT_TRUE(QFile::copy(database(), folder->filePath(QStringLiteral("disk/Data/Tavinor.sdb"))));
    ASSERT_TRUE(QDir(folder->filePath(QStringLiteral("Data"))).removeRecursively());
    for (const char *name : {"Data", "csw"})
        ASSERT_TRUE(QFile::link(QStringLiteral("disk/") + QLatin1String(name), folder->filePath(QLatin1String(name))));
    platform.clearLog();
    ClientProcess client(keptEnvironment());
    const quint32 paper = committedPaper(client, at);
    ASSERT_TRUE(paper);

    ASSERT_TRUE(disk.fill());
    ASSERT_TRUE(display.click(paper, at.close));
    ASSERT_TRUE(client.errorsReach(kKept)) << client.errors().constData();
    EXPECT_FALSE(client.errors().contains(kFailed));
    EXPECT_EQ(resultIds(), QStringList());
    ASSERT_TRUE(disk.free());

    expectStoredAndSentOnce();
    client.signal(SIGTERM);
    EXPECT_TRUE(client.endsInOrder(kEndMs));
}

} // namespace
