#include "main_loop.hpp"

#include "runtime/log.hpp"

#include <algorithm>
#include <exception>
#include <string>

namespace runtime::gtk {

MainLoop::MainLoop()
    : m_loop(g_main_loop_new(nullptr, FALSE))
{
}

MainLoop::~MainLoop()
{
    std::set<guint> timeouts;
    {
        std::lock_guard lock(m_mutex);
        if (m_source != 0)
            g_source_remove(m_source);
        timeouts.swap(m_timeouts);
    }
    for (auto source : timeouts)
        g_source_remove(source);
    g_main_loop_unref(m_loop);
}

int MainLoop::run(std::function<void()> on_started)
{
    m_thread = std::this_thread::get_id();
    m_running = true;
    post(std::move(on_started));
    if (!m_quit_requested)
        g_main_loop_run(m_loop);
    m_running = false;
    m_ended = true;
    // Destroyed, not run: whoever waits on this work learns that it never will.
    std::deque<std::function<void()>> dropped;
    std::set<guint> timeouts;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_queue);
        timeouts.swap(m_timeouts);
    }
    dropped.clear();
    // Nothing iterates the context for them any more; their work goes now.
    for (auto source : timeouts)
        g_source_remove(source);
    return m_exit_code;
}

void MainLoop::quit(int code)
{
    m_exit_code = code;
    m_quit_requested = true;
    g_main_loop_quit(m_loop);
    // Also from inside the loop: a quit() that races with run() starting must not be lost.
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, g_main_loop_ref(m_loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

bool MainLoop::post(std::function<void()> work)
{
    if (m_ended)
        return false;
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
    if (m_source == 0) {
        // Default priority, not idle: replies to pages should not wait behind redraws.
        m_source = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::drain_queue, this, nullptr);
    }
    return true;
}

bool MainLoop::is_main_thread() const
{
    return m_running && m_thread.load() == std::this_thread::get_id();
}

namespace {

struct PendingTimeout {
    std::weak_ptr<MainLoop*> loop;
    std::function<void()> work;
    guint source { 0 };
};

} // namespace

bool MainLoop::post_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    auto interval = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
    auto pending = std::make_unique<PendingTimeout>(PendingTimeout { m_alive, std::move(work) });
    // Under the lock, so that the timeout cannot fire before its source is recorded. Work
    // refused goes after the lock.
    std::lock_guard lock(m_mutex);
    if (m_ended)
        return false;
    auto* held = pending.release();
    // GLib attaches sources to the default context from any thread.
    held->source = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, [](gpointer data) -> gboolean {
        auto* pending = static_cast<PendingTimeout*>(data);
        if (auto loop = pending->loop.lock()) {
            {
                std::lock_guard lock((*loop)->m_mutex);
                (*loop)->m_timeouts.erase(pending->source);
            }
            if (!(*loop)->m_ended)
                (*loop)->run_guarded(pending->work);
        }
        return G_SOURCE_REMOVE;
    }, held, [](gpointer data) { delete static_cast<PendingTimeout*>(data); });
    m_timeouts.insert(held->source);
    return true;
}

void MainLoop::run_guarded(std::function<void()> const& work)
{
    try {
        if (work)
            work();
    } catch (std::exception const& error) {
        log::error("runtime::gtk", std::string("posted work failed: ") + error.what());
    } catch (...) {
        log::error("runtime::gtk", "posted work failed");
    }
}

gboolean MainLoop::drain_queue(gpointer self)
{
    static_cast<MainLoop*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void MainLoop::drain()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_queue);
        m_source = 0;
    }
    while (!batch.empty()) {
        auto work = std::move(batch.front());
        batch.pop_front();
        if (m_ended)
            continue;
        run_guarded(work);
    }
}

} // namespace runtime::gtk
