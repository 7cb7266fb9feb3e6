// A committed attempt outlives whatever keeps its save from running when its window closes:
// another program's write lock outlasting the wait, the system's stop under such a lock, a
// kill while the window is open, a full disk. It is stored as soon as it can be (by the upload
// cycle while the client runs, or after the student's next sign-in): exactly once, whole, the
// score as committed, and sent to the platform once.
#include "tests/shell/PaperClientFixture.h"
#include "tests/support/SmallDisk.h"

#include "client/data/CompressedXml.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <iterator>

namespace {

using namespace paper_client;
using testing_support::SmallDisk;

// The client's wait for another program's lock, and that lock, which outlasts it.
constexpr int kBusyMs = 1000;
constexpr int kLockMs = 6000;
// The download cycle; the upload cycle runs at half of it.
constexpr int kCycleMs = 2000;
// A wait long enough that one more of it after the box shows: the window goes well before.
constexpr int kLongBusyMs = 3000;
constexpr int kGoneMs = 2500;
// The sample attempt: the choice right, both blanks wrong, the written answer not self-scored.
constexpr int kCommittedScore = 5;

const QByteArray kKept = QStringLiteral("测试结果已保留，将在稍后自动保存。").toUtf8();
const QByteArray kFailed = QStringLiteral("保存测试结果没有成功！").toUtf8();
// A second-format basic test of one choice question, whose first option is right.
const QString kMerFileId = QStringLiteral("KJ-3001");
const QString kMerTitle = QStringLiteral("第三单元基础测试");
const QByteArray kMerPaper = R"(<?xml version="1.0" encoding="utf-8"?>
<paper grade="7" subject="3" category="1" Colume="2" CourceID="M3002" Title="第三单元基础测试">
<exercise ExciseIndex="1" type="1" level="1" difficulty="1" import="1" point="4" zkg="1"><txt StyleNo="0">正数是</txt><Choise Checked="1"/><txt StyleNo="0">3</txt><Choise Checked="0"/><txt StyleNo="0">-3</txt></exercise>
</paper>)";

const QByteArray kDiskRefused = QStringLiteral("磁盘已满或无法写入，测试结果还没有保存。").toUtf8();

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

    // The database and the students' folders moved to the disk mounted on "disk".
    ::testing::AssertionResult onSmallDisk() const
    {
        const auto moved = [&] {
            if (!QDir().mkpath(folder->filePath(QStringLiteral("disk/Data")))
                || !QDir().mkpath(folder->filePath(QStringLiteral("disk/csw")))
                || !QFile::copy(database(), folder->filePath(QStringLiteral("disk/Data/Tavinor.sdb")))
                || !QDir(folder->filePath(QStringLiteral("Data"))).removeRecursively())
                return false;
            for (const char *name : {"Data", "csw"}) {
                if (!QFile::link(QStringLiteral("disk/") + QLatin1String(name), folder->filePath(QLatin1String(name))))
                    return false;
            }
            return true;
        };
        return moved() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not moved to the disk";
    }

    // The committed attempt's wrong questions are in this week's collection: its row, and its
    // entries in the file the row names; and no student file is empty or set aside.
    void expectInTheWeeksCollection()
    {
        const QString stored
            = scalar(QStringLiteral("select ErrorFileName from WeekErrorQes where UserID='student1'")).toString();
        ASSERT_FALSE(stored.isEmpty()) << "no row";
        pugi::xml_document week;
        ASSERT_TRUE(LoadXmlCompressed(
            folder->filePath(QString(stored).replace('\\', '/')), week, pugi::parse_default, DamagedFile::Keep))
            << stored.toStdString();
        EXPECT_GE(std::distance(week.child("WeekErrorList").begin(), week.child("WeekErrorList").end()), 1);
        QDirIterator files(folder->filePath(QStringLiteral("csw")), QDir::Files | QDir::Hidden,
            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (files.hasNext()) {
            const QFileInfo f = files.nextFileInfo();
            EXPECT_GT(f.size(), 0) << f.filePath().toStdString();
            EXPECT_FALSE(
                f.fileName().endsWith(QStringLiteral(".damaged")) || f.fileName().endsWith(QStringLiteral(".bad")))
                << f.filePath().toStdString();
        }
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

// 关闭 while another program holds the write lock well past the client's wait: the student is
// told the result is kept, the window goes as soon as the box is answered (nothing after it
// waits for the lock), and the upload cycle stores and sends it once the lock has ended.
TEST_F(KeptAttemptTest, CloseUnderAnotherProgramsLock)
{
    if (testing_support::sqlcipherTool().isEmpty())
        GTEST_SKIP() << "no sqlcipher command-line tool";
    const Places at = paperPlaces();
    ASSERT_TRUE(freshFolder());
    platform.clearLog();
    ClientEnvironment env = keptEnvironment();
    env.busyTimeoutMs = kLongBusyMs;
    ClientProcess client(env);
    const quint32 paper = committedPaper(client, at);
    ASSERT_TRUE(paper);

    ToolLock lock(database(), db::databasePassword(), QStringLiteral("BEGIN IMMEDIATE;"));
    ASSERT_TRUE(lock.held());
    ASSERT_TRUE(display.click(paper, at.close));
    ASSERT_TRUE(client.errorsReach(kKept)) << client.errors().constData();
    QElapsedTimer sinceBox;
    sinceBox.start();
    EXPECT_FALSE(client.errors().contains(kFailed));
    ASSERT_TRUE(waitFor([&] { return !display.shown(paper); }));
    EXPECT_LT(sinceBox.elapsed(), kGoneMs) << "the window stayed after the box was answered";
    EXPECT_EQ(resultIds(), QStringList()) << "the lock outlasted the close";
    lock.release();

    expectStoredAndSentOnce();
    client.signal(SIGTERM);
    EXPECT_TRUE(client.endsInOrder(kEndMs));
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 1);
}

// The system's stop while the kept box of a close under another program's lock shows: the
// program ends at once, and the attempt stays on disk for the next start.
TEST_F(KeptAttemptTest, StopWhileTheKeptBoxShowsEndsAtOnce)
{
    if (testing_support::sqlcipherTool().isEmpty())
        GTEST_SKIP() << "no sqlcipher command-line tool";
    const Places at = paperPlaces();
    ASSERT_TRUE(freshFolder());
    ClientEnvironment env = keptEnvironment();
    env.busyTimeoutMs = kLongBusyMs;
    env.boxesOnStandardError = false;
    ClientProcess client(env);
    const quint32 paper = committedPaper(client, at);
    ASSERT_TRUE(paper);

    ToolLock lock(database(), db::databasePassword(), QStringLiteral("BEGIN IMMEDIATE;"));
    ASSERT_TRUE(lock.held());
    ASSERT_TRUE(display.click(paper, at.close));
    const quint32 box = client.window(QByteArrayLiteral("QMessageBox"));
    ASSERT_TRUE(box) << client.errors().constData();
    client.signal(SIGTERM);
    EXPECT_TRUE(client.endsInOrder(kEndUnderLockMs));
    lock.release();
    EXPECT_EQ(pendingFiles().size(), 1);
    EXPECT_EQ(resultIds(), QStringList());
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
    ASSERT_TRUE(onSmallDisk());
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

// The disk that holds the database and the student's files is full at 交卷 with wrong
// answers: the student is told, in Chinese, that nothing is saved yet; once there is room the
// close keeps and stores the attempt, and its wrong questions join the week's collection,
// with no student file left empty or set aside.
TEST_F(KeptAttemptTest, CommitOnAFullDisk)
{
    const Places at = paperPlaces();
    ASSERT_TRUE(freshFolder());
    SmallDisk disk(folder->filePath(QStringLiteral("disk")));
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error().toStdString();
    ASSERT_TRUE(onSmallDisk());
    platform.clearLog();
    ClientProcess client(keptEnvironment());
    const quint32 paper = openAndAnswer(client, at);
    ASSERT_TRUE(paper);

    ASSERT_TRUE(disk.fill());
    ASSERT_TRUE(commit(paper, at));
    ASSERT_TRUE(client.errorsReach(kDiskRefused)) << client.errors().constData();
    EXPECT_EQ(pendingFiles(), QStringList());
    // Closed while the disk is still full: the attempt lives only in the window, which stays
    // and says why again.
    ASSERT_TRUE(display.click(paper, at.close));
    ASSERT_TRUE(client.errorsReach(kDiskRefused, 2)) << client.errors().constData();
    EXPECT_TRUE(display.shown(paper));
    EXPECT_EQ(resultIds(), QStringList());
    ASSERT_TRUE(disk.free());

    ASSERT_TRUE(display.click(paper, at.close));
    expectStoredAndSentOnce();
    EXPECT_FALSE(client.errors().contains(kKept)) << client.errors().constData();
    EXPECT_FALSE(client.errors().contains(kFailed)) << client.errors().constData();
    EXPECT_FALSE(client.errors().contains("cannot ")) << "a box not in Chinese: " << client.errors().constData();
    expectInTheWeeksCollection();
    client.signal(SIGTERM);
    EXPECT_TRUE(client.endsInOrder(kEndMs));
}

// The same in the second format: a basic test the homework names, its wrong choice in the
// week's collection, its result stored and sent once.
TEST_F(KeptAttemptTest, SecondFormatCommitOnAFullDisk)
{
    publishCourseware(kMerFileId, QStringLiteral("sample/unit3.mer"), QStringLiteral("sample@unit3.mer"), kMerTitle,
        merPackage(kMerFileId, QStringLiteral("M3002"), kMerTitle, kMerPaper));
    const testplatform::SoapService::Operation homework = soap->operation(QStringLiteral("GetHomework"));
    soap->add(QStringLiteral("GetHomework"), [homework](const QString &request) {
        return homework(request).replace(QStringLiteral("sample@2014@exercise1"), QStringLiteral("sample@unit3.mer"));
    });
    const Places at = paperPlaces({1, STHomework, QStringLiteral("示例作业")});
    ASSERT_TRUE(freshFolder());
    SmallDisk disk(folder->filePath(QStringLiteral("disk")));
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error().toStdString();
    ASSERT_TRUE(onSmallDisk());
    platform.clearLog();
    ClientProcess client(keptEnvironment());
    const quint32 paper = openPaper(client, at, QByteArrayLiteral("TFrmPreviewBasicTest"));
    ASSERT_TRUE(paper);
    ASSERT_TRUE(display.click(paper, at.choice));

    ASSERT_TRUE(disk.fill());
    ASSERT_TRUE(commit(paper, at));
    ASSERT_TRUE(client.errorsReach(kDiskRefused)) << client.errors().constData();
    EXPECT_EQ(pendingFiles(), QStringList());
    ASSERT_TRUE(disk.free());

    ASSERT_TRUE(display.click(paper, at.close));
    const db::Params file = {{QStringLiteral("f"), kMerFileId}};
    ASSERT_TRUE(waitFor([&] {
        return scalar(QStringLiteral("select count(*) from TestResult where FileId=:f and IsUploaded=1"), file).toInt()
            > 0;
    })) << shell_testing::errorLog(folder->path()).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TestResult where FileId=:f"), file).toInt(), 1);
    const db::Params id
        = {{QStringLiteral("id"), scalar(QStringLiteral("select PKID from TestResult where FileId=:f"), file)}};
    EXPECT_EQ(scalar(QStringLiteral("select Scores from TestResult where PKID=:id"), id).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TestDetail where TestResultID=:id"), id).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select CStatus from CswFiles where FileID=:f"), file).toInt(), 1);
    EXPECT_EQ(pendingFiles(), QStringList());
    int sent = 0;
    for (const testplatform::Request &post : platform.requests(QString::fromLatin1(testplatform::kUploadPath))) {
        const QString data = post.formValue(QStringLiteral("Data"));
        sent += data.count(QStringLiteral("<FileId>unit3.mer</FileId>"));
    }
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(client.errors().contains("cannot ")) << "a box not in Chinese: " << client.errors().constData();
    expectInTheWeeksCollection();
    client.signal(SIGTERM);
    EXPECT_TRUE(client.endsInOrder(kEndMs));
}

} // namespace
