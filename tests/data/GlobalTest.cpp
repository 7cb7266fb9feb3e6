/*
 * Tests two shared globals. g_SynBusy keeps one busy flag per sync kind, so claiming one kind
 * never blocks another, and of many simultaneous claimants only one wins a kind. g_UserInfo's
 * update and get must never let a concurrent reader see a mix of two sign-ins.
 */
#include "client/data/Global.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

TEST(SynBusy, BitsAreIndependentAndTestAndSetIsExclusive)
{
    g_SynBusy.clear();
    SynBusyGuard kejian(g_SynBusy, STKejian);
    ASSERT_TRUE(kejian.acquired());
    SynBusyGuard paper(g_SynBusy, STPaper);
    EXPECT_TRUE(paper.acquired());
    SynBusyGuard again(g_SynBusy, STKejian);
    // The first guard still holds STKejian, so a second claim on it fails.
    EXPECT_FALSE(again.acquired());
}

TEST(SynBusy, OnlyOneOfManyThreadsWinsAKind)
{
    g_SynBusy.clear();
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> winners {0};
        std::atomic<bool> go {false};
        QList<QThread *> threads;
        for (int i = 0; i < 8; ++i) {
            threads << QThread::create([&] {
                // Every thread spins until go is set, so all eight claim at about the same moment.
                while (!go.load()) { }
                if (g_SynBusy.tryAcquire(STHomework))
                    ++winners;
            });
            threads.last()->start();
        }
        go = true;
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        EXPECT_EQ(winners.load(), 1);
        // Freed after every round, so the next round starts with the kind unclaimed.
        g_SynBusy.release(STHomework);
    }
}

TEST(UserInfo, AReaderNeverSeesHalfOfASecondSignIn)
{
    resetGlobals();
    auto signIn = [](const QString &id) {
        g_UserInfo.update([&](TUserInfo &u) {
            u.g_UserId = QStringLiteral("yz_") + id;
            u.g_UserName = id;
            u.g_school = id;
            u.g_PreGrade = 3;
        });
    };
    signIn(QStringLiteral("1"));
    std::atomic<bool> stop {false};
    std::atomic<int> torn {0};
    QThread *reader = QThread::create([&] {
        while (!stop) {
            const TUserInfo u = g_UserInfo.get();
            // All fields are derived from the same id, so a copy mixing two sign-ins shows up as a
            // mismatch.
            if (u.g_UserId != QStringLiteral("yz_") + u.g_UserName || u.g_school != u.g_UserName)
                ++torn;
        }
    });
    reader->start();
    for (int i = 0; i < 2000; ++i)
        signIn(QString::number(i));
    stop = true;
    reader->wait();
    delete reader;
    EXPECT_EQ(torn.load(), 0);
    resetGlobals();
    EXPECT_TRUE(g_CurUserId.get().isEmpty());
}

} // namespace
