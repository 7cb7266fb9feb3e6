#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// A thread of its own that fetches while the caller stores what came before. Jobs run one at
// a time in the order they were put, so the platform sees the requests in the same order as
// when they ran in line. A job touches no database connection: storing stays with the caller.
//
// The thread starts with the first job, so a list that needs no fetch costs none. Destroying
// the object waits for the job that runs and drops those not begun.
class FetchAhead {
public:
    FetchAhead() = default;
    ~FetchAhead();
    FetchAhead(const FetchAhead &) = delete;
    FetchAhead &operator=(const FetchAhead &) = delete;

    // Queues job behind the others. The future is ready once it ran, and its get() rethrows
    // what the job threw.
    std::future<void> put(std::function<void()> job);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};
