#pragma once
// Runs jobs one after the other, in the order they arrive, each on the thread that brought
// it. No mutex is held while a job runs: a thread that comes while another's job runs
// waits for its turn on a condition. Only worker threads may wait here; the main thread
// never does, so the engine's answers that a running job waits for always come. Safe from
// any thread but the main one.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velk {

class OneAtATime {
public:
    template<typename Job>
    auto run(Job&& job) -> decltype(job())
    {
        Turn turn(*this);
        return job();
    }

private:
    class Turn {
    public:
        explicit Turn(OneAtATime& owner)
            : m_owner(owner)
        {
            std::unique_lock lock(m_owner.m_mutex);
            m_ticket = m_owner.m_next_ticket++;
            m_owner.m_changed.wait(lock, [&] { return m_owner.m_serving == m_ticket; });
        }
        ~Turn()
        {
            {
                std::lock_guard lock(m_owner.m_mutex);
                ++m_owner.m_serving;
            }
            m_owner.m_changed.notify_all();
        }
        Turn(Turn const&) = delete;
        Turn& operator=(Turn const&) = delete;

    private:
        OneAtATime& m_owner;
        std::uint64_t m_ticket { 0 };
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_next_ticket { 0 };
    std::uint64_t m_serving { 0 };
};

} // namespace velk
