/*
 * Runs queued functions on a fixed number of threads. spawn() adds to a queue under its mutex and
 * wakes a worker, which takes the front entry and runs it unlocked. Stopping has two stages:
 * `stopping` lets workers leave once the queue is empty, and `ended` makes spawn() refuse.
 */
#include "core/task_pool.hpp"

#include "runtime/log.hpp"

#include <exception>

namespace runtime {

TaskPool::TaskPool(unsigned workers)
    : m_queue(std::make_shared<Queue>())
{
    for (unsigned i = 0; i < workers; ++i) {
        // The thread shares ownership of the queue and does not touch the pool, so a detached
        // worker can still finish its loop after the pool is gone.
        m_threads.emplace_back([queue = m_queue] {
            for (;;) {
                std::function<void()> work;
                {
                    std::unique_lock lock(queue->mutex);
                    queue->cv.wait(lock, [&] { return queue->stopping || !queue->work.empty(); });
                    // Testing for work rather than `stopping` drains the queue before the worker
                    // leaves.
                    if (queue->work.empty())
                        return;
                    work = std::move(queue->work.front());
                    queue->work.pop_front();
                }
                // An exception that left the thread function would terminate the process.
                try {
                    work();
                } catch (std::exception const& error) {
                    log::error("runtime", std::string("a task failed: ") + error.what());
                } catch (...) {
                    log::error("runtime", "a task failed with an unknown exception");
                }
            }
        });
    }
}

TaskPool::~TaskPool()
{
    stop_and_join();
}

void TaskPool::stop_and_join()
{
    {
        // Set under the lock so that a worker about to wait cannot miss the wake-up.
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->cv.notify_all();
    for (auto& thread : m_threads) {
        // True on a second call, such as the destructor's after an explicit stop.
        if (!thread.joinable())
            continue;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    // What came in as the last workers ended would wait for ever; it goes outside the lock.
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->ended = true;
        left.swap(m_queue->work);
    }
}

void TaskPool::spawn(std::function<void()> work)
{
    {
        std::lock_guard lock(m_queue->mutex);
        // No worker is left to take it; `work` goes as the call returns, after the lock.
        if (m_queue->ended)
            return;
        m_queue->work.push_back(std::move(work));
    }
    m_queue->cv.notify_one();
}

} // namespace runtime
