#pragma once
// Background workers that the application joins when its loop has ended: each runs on a
// thread of its own and is handed a stop token, which is set when the loop ends. Finished
// workers are joined as new ones start, so the set stays small. Safe from any thread.

#include "runtime/result.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace runtime {

class WorkerSet {
public:
    WorkerSet() = default;
    ~WorkerSet();
    WorkerSet(WorkerSet const&) = delete;
    WorkerSet& operator=(WorkerSet const&) = delete;

    // Fails once stop_and_join() has begun, or when no thread can be started.
    Result<> start(std::function<void(std::stop_token)> work);
    // Asks every worker to stop and waits for each to end; later start() calls fail.
    void stop_and_join();

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::mutex m_mutex;
    std::vector<Worker> m_workers;
    bool m_stopped { false };
};

} // namespace runtime
