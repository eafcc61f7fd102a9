#pragma once
// Worker threads for task commands. Work runs in the order it was queued, on any worker.
// The pool may be stopped or destroyed from one of its own workers (the last App reference
// can go away inside a task): that worker is detached instead of joined.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime {

class TaskPool {
public:
    explicit TaskPool(unsigned workers);
    ~TaskPool();
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;

    // Dropped unrun once the pool has stopped.
    void spawn(std::function<void()> work);
    // Runs what is queued to its end and joins the workers; later work is dropped.
    void stop_and_join();

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> work;
        bool stopping { false };
        bool ended { false }; // every worker joined
    };
    std::shared_ptr<Queue> m_queue;
    std::vector<std::thread> m_threads;
};

} // namespace runtime
