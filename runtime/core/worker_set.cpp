#include "core/worker_set.hpp"

#include "runtime/log.hpp"

#include <exception>
#include <system_error>

namespace runtime {

WorkerSet::~WorkerSet()
{
    stop_and_join();
}

Result<> WorkerSet::start(std::function<void(std::stop_token)> work)
{
    std::vector<Worker> finished;
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return fail("the application is no longer running");
    std::erase_if(m_workers, [&](Worker& worker) {
        if (!worker.done->load())
            return false;
        finished.push_back(std::move(worker));
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        m_workers.push_back(Worker { std::jthread([work = std::move(work), done](std::stop_token stop) {
            try {
                work(std::move(stop));
            } catch (std::exception const& error) {
                log::error("runtime", std::string("a worker failed: ") + error.what());
            } catch (...) {
                log::error("runtime", "a worker failed with an unknown exception");
            }
            done->store(true);
        }), done });
    } catch (std::system_error const& error) {
        return fail(std::string("failed to start a worker thread: ") + error.what());
    }
    // `finished` joins its threads (they have ended) as it goes out of scope.
    return {};
}

void WorkerSet::stop_and_join()
{
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.thread.request_stop();
    for (auto& worker : workers) {
        // A worker that drops the last reference to the application ends up here on its
        // own thread; it is about to end anyway and cannot wait for itself.
        if (worker.thread.get_id() == std::this_thread::get_id())
            worker.thread.detach();
        else if (worker.thread.joinable())
            worker.thread.join();
    }
}

} // namespace runtime
