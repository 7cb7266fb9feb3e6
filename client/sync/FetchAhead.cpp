/*
 * Runs queued jobs one by one on a single worker thread that the first put starts. Each job is
 * wrapped in a packaged_task, so its future reports either completion or the exception it threw.
 * The mutex guards the queue and the stop flag, and the condition variable wakes the worker for
 * either of them.
 */
#include "client/sync/FetchAhead.h"

FetchAhead::~FetchAhead()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::future<void> FetchAhead::put(std::function<void()> job)
{
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(task));
    }
    m_wake.notify_one();
    if (!m_thread.joinable())
        m_thread = std::thread([this] { work(); });
    return done;
}

void FetchAhead::work()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // Stop wins over queued jobs. Tasks still in the deque are destroyed without running,
            // so their futures end with a broken promise.
            if (m_stop)
                return;
            task = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        task(); // what the job throws lands in its future
    }
}
