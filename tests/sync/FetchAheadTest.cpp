// The fetch thread: jobs run one at a time in the order they were put, off the caller's
// thread, and what a job throws reaches the caller through its future.
#include "client/sync/FetchAhead.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(FetchAheadTest, JobsRunInOrderOnOneOtherThreadAndTheirFailuresReachTheCaller)
{
    std::vector<int> order; // written by the fetch thread only, read after the futures
    std::vector<std::thread::id> threads;
    std::vector<std::future<void>> done;
    {
        FetchAhead ahead;
        for (int n = 0; n < 5; ++n) {
            done.push_back(ahead.put([&, n] {
                order.push_back(n);
                threads.push_back(std::this_thread::get_id());
                if (n == 2)
                    throw std::runtime_error("no reply");
            }));
        }
        for (int n = 0; n < 5; ++n) {
            if (n == 2)
                EXPECT_THROW(done[n].get(), std::runtime_error);
            else
                EXPECT_NO_THROW(done[n].get());
        }
    }
    EXPECT_EQ(order, std::vector<int>({0, 1, 2, 3, 4}));
    for (const std::thread::id &id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(FetchAheadTest, NothingPutStartsNoThreadAndEndsAtOnce)
{
    FetchAhead ahead; // its destructor must not wait for a thread that never ran
}

} // namespace
