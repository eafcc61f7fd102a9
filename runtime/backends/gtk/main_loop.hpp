#pragma once
// The event loop of the GTK backend and the one way onto its thread. The main thread is the
// thread that calls run(); work posted before that waits for the loop. post() and quit()
// are safe from any thread; everything else belongs to the main thread.

#include <glib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace runtime::gtk {

class MainLoop {
public:
    MainLoop();
    ~MainLoop();
    MainLoop(MainLoop const&) = delete;
    MainLoop& operator=(MainLoop const&) = delete;

    // Runs the loop on the calling thread until quit(). `on_started` runs from inside it.
    // On return the work still queued is destroyed without running.
    int run(std::function<void()> on_started);
    void quit(int code);
    bool post(std::function<void()> work);
    // Runs `work` on the loop once `delay` has passed; dropped unrun once the loop has ended.
    bool post_after(std::chrono::milliseconds delay, std::function<void()> work);
    [[nodiscard]] bool is_main_thread() const;
    [[nodiscard]] bool ended() const { return m_ended; }

private:
    static gboolean drain_queue(gpointer self);
    void drain();
    void run_guarded(std::function<void()> const& work);

    GMainLoop* m_loop { nullptr };
    std::atomic<std::thread::id> m_thread {};
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_ended { false };
    std::atomic<int> m_exit_code { 0 };
    std::atomic<bool> m_quit_requested { false };

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    guint m_source { 0 }; // the pending drain, 0 when none
    // Pending timeouts hold this weakly: one that fires after the loop (or this object) is
    // gone does nothing.
    std::shared_ptr<MainLoop*> m_alive { std::make_shared<MainLoop*>(this) };
    // The sources of the timeouts that have not fired, removed (their work with them) when
    // the loop ends. Under m_mutex.
    std::set<guint> m_timeouts;
};

} // namespace runtime::gtk
