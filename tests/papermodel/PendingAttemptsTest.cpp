#include "tests/papermodel/PendingAttemptsFixture.h"

#include "platform/db/Transaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using PendingAttemptsTest = PendingAttemptsFixture;

// What the pass cannot judge now, or must not judge at all, stays as it is and is logged once;
// the student's own attempt is found whatever the letter case the name was typed in.
TEST_F(PendingAttemptsTest, WhatCannotBeJudgedIsLeftAsItIsAndLoggedOnce)
{
    keep(rowsOf("own", "stu1"));
    // A whole attempt of the student outside the folder, and a link to it inside.
    dir.writeFile("elsewhere/linked.attempt", rowsOf("linked", "stu1").toBytes());
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("elsewhere/linked.attempt")).constData(),
                  QFile::encodeName(dir.file("csw/stu1/pending/linked.attempt")).constData()),
        0);
    ASSERT_TRUE(QDir().mkpath(dir.file("csw/stu1/pending/folder.attempt")));
    const QByteArray later = QByteArrayLiteral("CorvelloAttempt2\n") + QByteArray(100, 'x');
    dir.writeFile("csw/stu1/pending/later.attempt", later);
    const QByteArray others = rowsOf("others", "stu2").toBytes();
    dir.writeFile("csw/stu1/pending/others.attempt", others);
    const struct {
        const char *file;
        const char *log;
    } left[] = {
        {"linked.attempt", "a pending attempt that is not a file was left alone"},
        {"folder.attempt", "a pending attempt that is not a file was left alone"},
        {"later.attempt", "a pending attempt of a later program was left alone"},
        {"others.attempt", "a pending attempt of another user was left alone"},
    };

    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("STU1")), 1);
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("Stu1")), 0);
    EXPECT_EQ(stored(), QStringList {"own"});
    EXPECT_EQ(pending(), QStringList({"folder.attempt", "later.attempt", "linked.attempt", "others.attempt"}));
    EXPECT_EQ(pending("*.bad"), QStringList());
    EXPECT_EQ(dir.readFile("csw/stu1/pending/later.attempt"), later);
    EXPECT_EQ(dir.readFile("csw/stu1/pending/others.attempt"), others);
    EXPECT_TRUE(QFileInfo(dir.file("csw/stu1/pending/linked.attempt")).isSymLink());
    for (const auto &l : left) {
        const QString line = QLatin1String(l.log) + QStringLiteral(": ") + dir.file("csw/stu1/pending/") + l.file;
        EXPECT_EQ(errorLog().count(line), 1) << l.file << "\n" << errorLog().toStdString();
    }
}

// A file that cannot be opened now (here: the process has no descriptor left) is no verdict on
// its content: the next pass stores it.
TEST_F(PendingAttemptsTest, AFileThatCannotBeOpenedNowIsStoredByTheNextPass)
{
    keep(rowsOf("own", "stu1"));
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    int highest = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        highest = std::max(highest, fd.toInt());
    rlimit few = before;
    few.rlim_cur = rlim_t(highest) + 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    // One left: the folder's, so the file itself cannot be opened.
    ::close(taken.back());
    taken.pop_back();
    const int storedThen = StorePendingAttempts(dm->con1, QStringLiteral("stu1"));
    for (const int fd : taken)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

    EXPECT_EQ(storedThen, 0);
    EXPECT_EQ(pending(), QStringList {"own.attempt"});
    EXPECT_EQ(pending("*.bad"), QStringList());
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("stu1")), 1);
    EXPECT_EQ(stored(), QStringList {"own"});
    EXPECT_EQ(pending(), QStringList());
}

// A scratch file goes only once its writer has ended: one of a running writer is still being
// written.
TEST_F(PendingAttemptsTest, OnlyScratchFilesOfEndedWritersGo)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QString ours = QStringLiteral("a.attempt.%1-1.part").arg(::getpid());
    const QString parents = QStringLiteral("b.attempt.%1-1.part").arg(::getppid());
    const QString ended = QStringLiteral("c.attempt.%1-1.part").arg(child);
    const QString unnamed = QStringLiteral("d.attempt.part");
    for (const QString &name : {ours, parents, ended, unnamed})
        dir.writeFile(QStringLiteral("csw/stu1/pending/") + name, "cut short");
    StorePendingAttempts(dm->con1, QStringLiteral("stu1"));
    EXPECT_EQ(pending("*.part"), QStringList({ours, parents}));
}

// Rows kept on disk are safe: a stop ends the save's wait for another program's lock at once
// and leaves them pending. Rows not on disk keep the whole wait.
TEST_F(PendingAttemptsTest, AStopEndsTheSavesWaitOnlyForKeptRows)
{
    db::Connection other;
    ASSERT_TRUE(openProgramDatabase(other));
    db::Transaction holding(other);
    ASSERT_TRUE(holding.begun()) << holding.begun().error().toStdString();
    db::Connection::setWaitsCalledOff([] { return true; });
    const struct {
        const char *name;
        bool keepable;
        int waitMs;
        QString box;
    } cases[] = {
        {"kept", true, 60000, QStringLiteral("测试结果已保留，将在稍后自动保存。")},
        {"not kept", false, 1000, DiskRefusedText()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const QString id = c.keepable ? QStringLiteral("kept") : QStringLiteral("inTheWay");
        // A folder with something in it where the file belongs: the rows cannot be kept.
        if (!c.keepable)
            dir.writeFile(QStringLiteral("csw/stu1/pending/%1.attempt/x").arg(id), "x");
        const TAttemptRows rows = rowsOf(id, QStringLiteral("stu1"));
        dm->con1.setLockWaitMs(c.waitMs);
        QElapsedTimer clock;
        clock.start();
        TCommittedAttempt attempt;
        EXPECT_FALSE(attempt.save(&dm->con1, rows));
        const qint64 waited = clock.elapsed();
        EXPECT_EQ(attempt.kept(), c.keepable);
        if (c.keepable)
            EXPECT_LT(waited, c.waitMs / 2);
        else
            EXPECT_GE(waited, c.waitMs - 50);
        EXPECT_EQ(boxes.texts(), QStringList {c.box});
    }
    db::Connection::setWaitsCalledOff(nullptr);
    holding.rollback();
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("stu1")), 1);
    EXPECT_EQ(stored(), QStringList {"kept"});
}

} // namespace
