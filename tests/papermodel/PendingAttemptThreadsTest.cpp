#include "tests/papermodel/PendingAttemptsFixture.h"

#include <atomic>
#include <thread>

namespace {

using PendingAttemptThreadsTest = PendingAttemptsFixture;

// The window keeps its attempt again and again while the upload cycle's pass runs on its own
// thread: no keep fails, the pass leaves the held attempt alone, and once the window lets go
// the last version is what is stored.
TEST_F(PendingAttemptThreadsTest, KeepsRacingThePassAllSucceed)
{
    // Another attempt's scratch left by a crash, for the pass to clear while the keeps run.
    dir.writeFile("csw/stu1/pending/crashed.attempt.part", "cut short");
    constexpr int kKeeps = 400;
    std::atomic<bool> keeping {true};
    std::atomic<int> passes {0};
    std::thread pass([&] {
        while (keeping) {
            StorePendingAttempts(dm->con1, QStringLiteral("stu1"));
            ++passes;
        }
    });
    int failed = 0;
    {
        TCommittedAttempt attempt;
        for (int i = 1; i <= kKeeps; ++i) {
            if (!attempt.keep(rowsOf(QStringLiteral("held"), QStringLiteral("stu1"), i)) || !attempt.kept())
                ++failed;
        }
        keeping = false;
        pass.join();
        EXPECT_EQ(stored(), QStringList());
    }
    EXPECT_EQ(failed, 0) << errorLog().toStdString();
    EXPECT_GT(passes.load(), 0);
    EXPECT_EQ(pending("*.part"), QStringList());

    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("stu1")), 1);
    EXPECT_EQ(stored(), QStringList {"held"});
    EXPECT_EQ(testing_support::scalarOf(dm->con1, QStringLiteral("select Subject from WeekErrorQes")).toInt(), kKeeps);
}

} // namespace
