/*
 * Plays a windowing backend in memory: windows, web views, cookies and clipboard writes are
 * records in a shared HeadlessState. A call typically looks first for a failure planned under its
 * own name, then reads or changes a record under the state's mutex. Work for the main thread goes
 * through a queue with a mutex of its own, which run() drains until quit() has set a code; window
 * events reach the host by the same queue. initialize() must come before windows and web views are
 * made, since making them asks the host for page scripts. Time is a stored count of milliseconds,
 * not the real clock.
 */
#include "runtime/headless.hpp"

#include "core/bridge_reply.hpp"
#include "headless_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <future>

namespace runtime {

// The end of the loop is tested under the same lock as the push, so nothing can enter the queue
// after run() has emptied it for the last time. False means that the work will not run.
bool HeadlessState::post(std::function<void()> work)
{
    {
        std::lock_guard lock(queue_mutex);
        if (ended)
            return false;
        queue.push_back(std::move(work));
    }
    queue_cv.notify_all();
    return true;
}

// Blocks the calling thread until the loop has run the work. It must not be called from the main
// thread, because the loop would then wait for work that only it can run.
bool HeadlessState::run_and_wait(std::function<void()> work)
{
    // Shared, because a std::function must be copyable and a promise is not.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    if (!post([done, work = std::move(work)] {
            work();
            done->set_value();
        }))
        return false;
    try {
        future.get();
        return true;
    } catch (std::future_error const&) {
        return false;
    }
}

// Looks up the failure planned for an operation and returns a copy of its text, so the caller can
// use it without the lock. It takes the mutex itself and so must be called before the caller does.
std::optional<std::string> HeadlessState::failure(std::string const& operation) const
{
    std::lock_guard lock(mutex);
    auto it = failures.find(operation);
    if (it == failures.end())
        return std::nullopt;
    return it->second;
}

// Delivers the answer of an asynchronous operation at once on the calling thread, or stores it
// when the operation's name is among the withheld ones.
void HeadlessState::answer(std::string const& operation, std::function<void()> answer)
{
    {
        std::lock_guard lock(mutex);
        if (withheld.contains(operation)) {
            withheld_answers.push_back(std::move(answer));
            return;
        }
    }
    // Called with the mutex released, so the callback may call back into the backend.
    answer();
}

HeadlessBackend::HeadlessBackend()
    : m_state(std::make_shared<HeadlessState>())
{
}

HeadlessBackend::~HeadlessBackend() = default;

Result<> HeadlessBackend::initialize(BackendHost& host, std::string const& local_scheme)
{
    // Stands in for a backend that cannot open the display.
    if (auto cause = m_state->failure("initialize"))
        return fail(*cause);
    // Just the address is kept: the host must outlive the events posted for it.
    m_state->host = &host;
    m_state->local_scheme = local_scheme;
    return {};
}

// The thread that calls this becomes the main thread. on_started runs before any queued work, then
// items run one at a time in the order they were posted.
int HeadlessBackend::run(std::function<void()> on_started)
{
    auto& s = *m_state;
    {
        std::lock_guard lock(s.queue_mutex);
        s.main_thread = std::this_thread::get_id();
        s.running = true;
    }
    on_started();
    int code = 0;
    for (;;) {
        // Declared outside the locked block, so that the item is still there to be run once the
        // lock is gone.
        std::function<void()> work;
        {
            std::unique_lock lock(s.queue_mutex);
            s.queue_cv.wait(lock, [&] { return s.quit_code.has_value() || !s.queue.empty(); });
            // The quit code is looked at before the queue, so work still waiting is dropped. With
            // three items queued and the first calling quit(2), the other two never run and run()
            // returns 2.
            if (s.quit_code) {
                code = *s.quit_code;
                break;
            }
            work = std::move(s.queue.front());
            s.queue.pop_front();
        }
        // Runs without the lock, because the work may itself call post() or quit(), which take it.
        work();
    }
    std::deque<std::function<void()>> dropped;
    std::vector<HeadlessState::Timer> dropped_timers;
    {
        std::lock_guard lock(s.queue_mutex);
        // Set in the same locked step that takes the queue and timers away: a later post() or
        // post_after() is refused instead of being stored where nothing would run it.
        s.ended = true;
        s.running = false;
        s.exit_code = code;
        dropped.swap(s.queue);
        dropped_timers.swap(s.timers);
    }
    // Destroyed outside the lock: their destructors may wake waiting threads.
    dropped.clear();
    dropped_timers.clear();
    s.queue_cv.notify_all();
    {
        // The empty locked block is needed. A thread that tests its condition under this mutex
        // before it waits on `changed` is either already waiting by now or will see the end state;
        // without the block it could miss the notification below.
        std::lock_guard lock(s.mutex);
    }
    s.changed.notify_all();
    return code;
}

// The first code wins: quit(1) followed by quit(0) ends the loop with 1. An item that is running
// is finished first.
void HeadlessBackend::quit(int code)
{
    {
        std::lock_guard lock(m_state->queue_mutex);
        if (!m_state->quit_code)
            m_state->quit_code = code;
    }
    m_state->queue_cv.notify_all();
}

bool HeadlessBackend::post(std::function<void()> work)
{
    return m_state->post(std::move(work));
}

// Stores the work as a timer and does not wake the loop, which takes items from the queue alone.
// Like post(), it refuses once the loop has ended.
bool HeadlessBackend::post_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    std::lock_guard lock(m_state->queue_mutex);
    if (m_state->ended)
        return false;
    // Counted from the stored time, a negative delay as zero: at 1000 ms a delay of 250 is due at
    // 1250, one of -5 at 1000.
    auto due = m_state->now_ms + std::max<std::int64_t>(0, delay.count());
    // The running number tells apart timers that are due at the same millisecond.
    m_state->timers.push_back({ due, m_state->next_timer++, std::move(work) });
    return true;
}

// The time point is built from the stored count, so it can be compared with other values of now()
// but not with the real steady clock.
std::chrono::steady_clock::time_point HeadlessBackend::now() const
{
    std::lock_guard lock(m_state->queue_mutex);
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_state->now_ms));
}

// False for every thread before run() has recorded its own and again after the loop has ended,
// since the id alone would still match then.
bool HeadlessBackend::is_main_thread() const
{
    std::lock_guard lock(m_state->queue_mutex);
    return m_state->running && m_state->main_thread == std::this_thread::get_id();
}

// A transport that takes the page's messages and drops them, never calling receive.
std::string HeadlessBackend::bridge_transport_js(std::string const&) const
{
    return "(receive) => (text) => {}";
}

// Returns from the calling method with the planned cause. It belongs before the method's own lock,
// since failure() takes the same mutex.
#define FAIL_IF_ASKED(operation)                                            \
    if (auto cause = m_state->failure(operation))                           \
        return fail(*cause);

namespace {

std::string absolute_url(std::string const& scheme, std::string const& url)
{
    if (url.starts_with("/"))
        return scheme + "://localhost" + url;
    return url;
}

} // namespace

// Makes two records under one label, the window and its main web view. The address is stored
// directly, without a navigation callback being asked.
Result<> HeadlessBackend::create_window(WindowDef const& def)
{
    FAIL_IF_ASKED("create_window");
    // Asked before the lock is taken, so that the host's code does not run under the mutex.
    auto page_script = m_state->host->page_script(def.label, def.label);
    std::lock_guard lock(m_state->mutex);
    HeadlessWindow window;
    window.def = def;
    window.title = def.title;
    window.visible = def.visible;
    window.maximized = def.maximized;
    // A window that starts hidden does not start focused, even when the definition asks for focus.
    window.focused = def.visible && def.focus;
    // The fraction is cut off: a width of 1024.9 becomes 1024, and a missing one 800.
    window.size = { static_cast<std::uint32_t>(def.width.value_or(800)), static_cast<std::uint32_t>(def.height.value_or(600)) };
    // Positions are rounded, unlike the size: 10.5 becomes 11.
    if (def.position)
        window.position = { static_cast<std::int32_t>(std::lround(def.position->x)), static_cast<std::int32_t>(std::lround(def.position->y)) };
    window.handle = m_state->next_handle++;
    m_state->windows[def.label] = window;
    m_state->window_order.push_back(def.label);
    HeadlessWebview webview;
    webview.label = def.label;
    webview.window_label = def.label;
    // This mark is what makes move_child_webview() and set_document_script() refuse the view.
    webview.is_main = true;
    webview.takes_file_drops = def.drag_drop;
    webview.url = absolute_url(m_state->local_scheme, def.url);
    webview.visible = true;
    webview.size = window.size;
    webview.user_agent = def.user_agent;
    webview.page_script = std::move(page_script);
    m_state->webviews[def.label] = webview;
    m_state->webview_order.push_back(def.label);
    return {};
}

namespace {

// Finds the window, notes the request's name, applies the change and wakes waiting threads, all
// under one lock. An unknown label records nothing. `change` runs with the mutex held, so it must
// not call anything that takes it.
template<typename F>
Result<> change_window(HeadlessState& state, std::string const& label, std::string const& request, F&& change)
{
    std::lock_guard lock(state.mutex);
    auto it = state.windows.find(label);
    if (it == state.windows.end())
        return fail("window not found: " + label);
    it->second.requests.push_back(request);
    change(it->second);
    state.changed.notify_all();
    return {};
}

// `read` runs under the lock, and its value is copied into the result, so no reference into the
// map gets out.
template<typename T, typename F>
Result<T> read_window(HeadlessState const& state, std::string const& label, F&& read)
{
    std::lock_guard lock(state.mutex);
    auto it = state.windows.find(label);
    if (it == state.windows.end())
        return fail("window not found: " + label);
    return read(it->second);
}

// The web view's counterpart of change_window(), but without a list of requests: the change alone
// is what remains to be seen.
template<typename F>
Result<> change_webview(HeadlessState& state, std::string const& label, F&& change)
{
    std::lock_guard lock(state.mutex);
    auto it = state.webviews.find(label);
    if (it == state.webviews.end())
        return fail("webview not found: " + label);
    change(it->second);
    state.changed.notify_all();
    return {};
}

template<typename T, typename F>
Result<T> read_webview(HeadlessState const& state, std::string const& label, F&& read)
{
    std::lock_guard lock(state.mutex);
    auto it = state.webviews.find(label);
    if (it == state.webviews.end())
        return fail("webview not found: " + label);
    return read(it->second);
}

} // namespace

Result<> HeadlessBackend::show_window(std::string const& label)
{
    FAIL_IF_ASKED("show_window");
    return change_window(*m_state, label, "show", [](HeadlessWindow& w) { w.visible = true; });
}

Result<> HeadlessBackend::hide_window(std::string const& label)
{
    FAIL_IF_ASKED("hide_window");
    return change_window(*m_state, label, "hide", [](HeadlessWindow& w) { w.visible = false; });
}

Result<> HeadlessBackend::focus_window(std::string const& label)
{
    FAIL_IF_ASKED("focus_window");
    // The request is recorded as "set_focus", while a failure is planned under "focus_window".
    auto changed = change_window(*m_state, label, "set_focus", [](HeadlessWindow& w) { w.focused = true; });
    if (changed) {
        // change_window() has let go of the mutex, so it is taken again to make this window the
        // foreground one and clear the focus of the others.
        std::lock_guard lock(m_state->mutex);
        m_state->foreground = label;
        for (auto& [other, window] : m_state->windows)
            if (other != label)
                window.focused = false;
    }
    return changed;
}

Result<> HeadlessBackend::maximize_window(std::string const& label)
{
    FAIL_IF_ASKED("maximize_window");
    return change_window(*m_state, label, "maximize", [](HeadlessWindow& w) { w.maximized = true; });
}

Result<> HeadlessBackend::unmaximize_window(std::string const& label)
{
    FAIL_IF_ASKED("unmaximize_window");
    return change_window(*m_state, label, "unmaximize", [](HeadlessWindow& w) { w.maximized = false; });
}

Result<> HeadlessBackend::minimize_window(std::string const& label)
{
    FAIL_IF_ASKED("minimize_window");
    // Minimized, maximized and visible are separate flags: a minimized window still counts as
    // visible and keeps its maximized state.
    return change_window(*m_state, label, "minimize", [](HeadlessWindow& w) { w.minimized = true; });
}

Result<> HeadlessBackend::unminimize_window(std::string const& label)
{
    FAIL_IF_ASKED("unminimize_window");
    return change_window(*m_state, label, "unminimize", [](HeadlessWindow& w) { w.minimized = false; });
}

Result<> HeadlessBackend::close_window(std::string const& label)
{
    FAIL_IF_ASKED("close_window");
    // Records the request and nothing more. The window stays until destroy_window() is called,
    // which leaves the decision to the host. An unknown label returns here, before an event is
    // posted.
    TRY_VOID(change_window(*m_state, label, "close", [](HeadlessWindow&) {}));
    // As a real window does: the request comes back as an event, later.
    auto state = m_state;
    // The closure holds the state and not the backend, so it stays valid if the backend object
    // goes first.
    m_state->post([state, label] {
        state->host->on_window_event(label, WindowEvent { .kind = WindowEventKind::CloseRequested });
    });
    return {};
}

Result<> HeadlessBackend::destroy_window(std::string const& label)
{
    FAIL_IF_ASKED("destroy_window");
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->windows.contains(label))
            return fail("window not found: " + label);
        m_state->windows.erase(label);
        std::erase(m_state->window_order, label);
        // The labels are collected first, because erasing from the map inside the loop would
        // invalidate its iterator. The window a view is in now decides: a child moved in goes
        // along, one moved away stays.
        std::vector<std::string> gone;
        for (auto const& [webview, record] : m_state->webviews)
            if (record.window_label == label)
                gone.push_back(webview);
        for (auto const& webview : gone) {
            m_state->webviews.erase(webview);
            m_state->navigation.erase(webview);
            std::erase(m_state->webview_order, webview);
        }
        // With no foreground window of its own, the program counts as being behind another one;
        // see foreground_window().
        if (m_state->foreground == label)
            m_state->foreground.reset();
        m_state->changed.notify_all();
    }
    auto state = m_state;
    // Posted once the records are gone and the mutex is released, so the host's handler finds the
    // window already missing and may call the backend.
    m_state->post([state, label] { state->host->on_window_event(label, WindowEvent { .kind = WindowEventKind::Destroyed }); });
    return {};
}

Result<> HeadlessBackend::set_window_title(std::string const& label, std::string const& title)
{
    FAIL_IF_ASKED("set_window_title");
    return change_window(*m_state, label, "set_title", [&](HeadlessWindow& w) { w.title = title; });
}

Result<> HeadlessBackend::set_window_size(std::string const& label, double width, double height)
{
    FAIL_IF_ASKED("set_window_size");
    return change_window(*m_state, label, "set_size", [&](HeadlessWindow& w) {
        // The caller gives logical units and the record holds physical pixels: 800 x 600 at a
        // scale of 1.5 is stored as 1200 x 900.
        w.size = { static_cast<std::uint32_t>(width * w.scale_factor), static_cast<std::uint32_t>(height * w.scale_factor) };
    });
}

Result<> HeadlessBackend::start_dragging(std::string const& label)
{
    FAIL_IF_ASKED("start_dragging");
    return change_window(*m_state, label, "start_dragging", [](HeadlessWindow&) {});
}

Result<bool> HeadlessBackend::is_maximized(std::string const& label) const
{
    FAIL_IF_ASKED("is_maximized");
    return read_window<bool>(*m_state, label, [](HeadlessWindow const& w) { return w.maximized; });
}

Result<bool> HeadlessBackend::is_minimized(std::string const& label) const
{
    FAIL_IF_ASKED("is_minimized");
    return read_window<bool>(*m_state, label, [](HeadlessWindow const& w) { return w.minimized; });
}

Result<bool> HeadlessBackend::is_visible(std::string const& label) const
{
    FAIL_IF_ASKED("is_visible");
    return read_window<bool>(*m_state, label, [](HeadlessWindow const& w) { return w.visible; });
}

Result<bool> HeadlessBackend::is_focused(std::string const& label) const
{
    FAIL_IF_ASKED("is_focused");
    return read_window<bool>(*m_state, label, [](HeadlessWindow const& w) { return w.focused; });
}

Result<PhysicalSize> HeadlessBackend::inner_size(std::string const& label) const
{
    FAIL_IF_ASKED("inner_size");
    return read_window<PhysicalSize>(*m_state, label, [](HeadlessWindow const& w) { return w.size; });
}

Result<PhysicalPosition> HeadlessBackend::inner_position(std::string const& label) const
{
    FAIL_IF_ASKED("inner_position");
    return read_window<PhysicalPosition>(*m_state, label, [](HeadlessWindow const& w) { return w.position; });
}

Result<double> HeadlessBackend::scale_factor(std::string const& label) const
{
    FAIL_IF_ASKED("scale_factor");
    return read_window<double>(*m_state, label, [](HeadlessWindow const& w) { return w.scale_factor; });
}

Result<std::uint64_t> HeadlessBackend::native_handle(std::string const& label) const
{
    FAIL_IF_ASKED("native_handle");
    return read_window<std::uint64_t>(*m_state, label, [](HeadlessWindow const& w) { return w.handle; });
}

Result<std::uint64_t> HeadlessBackend::foreground_window() const
{
    FAIL_IF_ASKED("foreground_window");
    std::lock_guard lock(m_state->mutex);
    // No window of ours in front is not an error: the caller gets a handle that stands for another
    // program.
    if (!m_state->foreground)
        return std::uint64_t { 0xF0F0 }; // another program's window
    auto it = m_state->windows.find(*m_state->foreground);
    if (it == m_state->windows.end())
        return fail("no foreground window");
    return it->second.handle;
}

// Adds a web view to an existing window. The record and its navigation callback are stored under
// the lock, then the first load runs without it.
Result<> HeadlessBackend::create_child_webview(std::string const& window_label, ChildWebviewDef def)
{
    FAIL_IF_ASKED("create_child_webview");
    // Asked outside the lock, and so even when the window or label is refused below.
    auto page_script = m_state->host->page_script(window_label, def.label);
    {
        std::lock_guard lock(m_state->mutex);
        auto window = m_state->windows.find(window_label);
        if (window == m_state->windows.end())
            return fail("window not found: " + window_label);
        if (m_state->webviews.contains(def.label))
            return fail("webview already exists: " + def.label);
        HeadlessWebview webview;
        webview.label = def.label;
        webview.window_label = window_label;
        webview.visible = def.visible;
        double scale = window->second.scale_factor;
        // The position comes in logical units and is scaled, with the fraction cut off: x = 10 at
        // a scale of 1.5 becomes 15. The size is already physical and is taken over unchanged.
        webview.position = { static_cast<std::int32_t>(def.position.x * scale), static_cast<std::int32_t>(def.position.y * scale) };
        webview.size = def.size;
        webview.user_agent = def.user_agent;
        webview.document_script = def.document_script;
        webview.takes_file_drops = def.drag_drop;
        webview.page_script = std::move(page_script);
        m_state->webviews[def.label] = webview;
        m_state->webview_order.push_back(def.label);
        // Must be in place before the first navigation below, which is put to this callback.
        m_state->navigation[def.label] = def.on_navigation;
    }
    // The first load goes through the navigation callback like any other.
    // A refused first load leaves the view blank; the view itself was made.
    (void)navigate_top_frame(*m_state, def.label, { absolute_url(m_state->local_scheme, def.url) });
    return {};
}

Result<> HeadlessBackend::close_webview(std::string const& label)
{
    FAIL_IF_ASKED("close_webview");
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->webviews.find(label);
    if (it == m_state->webviews.end())
        return fail("webview not found: " + label);
    // Record, callback and place in the order go together, so that the label can be used again for
    // a new view.
    m_state->webviews.erase(it);
    m_state->navigation.erase(label);
    std::erase(m_state->webview_order, label);
    m_state->changed.notify_all();
    return {};
}

// Gives a child web view a new window and, if wanted, a new label. The checks all come before the
// first change, so a refused move leaves the view as it was.
Result<> HeadlessBackend::move_child_webview(std::string const& label, std::string const& window_label,
    ChildWebviewMove move)
{
    FAIL_IF_ASKED("move_child_webview");
    auto page_script = m_state->host->page_script(window_label, move.label);
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->webviews.find(label);
    if (it == m_state->webviews.end())
        return fail("webview not found: " + label);
    if (it->second.is_main)
        return fail("a window's main web view stays in its window: " + label);
    if (!m_state->windows.contains(window_label))
        return fail("window not found: " + window_label);
    // Keeping its own label is allowed, although that label is of course in the map.
    if (move.label != label && m_state->webviews.contains(move.label))
        return fail("webview already exists: " + move.label);
    // The record goes along whole, its scripts and document included: nothing is loaded.
    auto webview = std::move(it->second);
    // Erased before the record is stored again: with an unchanged label, the other order would
    // remove the view that was just moved.
    m_state->webviews.erase(it);
    webview.label = move.label;
    webview.window_label = window_label;
    // The view arrives hidden, whatever it was before; show_webview() brings it back.
    webview.visible = false;
    webview.document_script = std::move(move.document_script);
    webview.page_script = std::move(page_script);
    m_state->webviews[move.label] = std::move(webview);
    // The new label takes the old one's place, so the view keeps its position in the order.
    std::replace(m_state->webview_order.begin(), m_state->webview_order.end(), label, move.label);
    // The old callback is dropped even when the label stays, and the one given with the move takes
    // over.
    m_state->navigation.erase(label);
    m_state->navigation[move.label] = std::move(move.on_navigation);
    // A result prepared for the old label follows the view; without one, extract() gives an empty
    // node and nothing is stored.
    if (auto result = m_state->script_results.extract(label))
        m_state->script_results[move.label] = std::move(result.mapped());
    m_state->changed.notify_all();
    return {};
}

Result<> HeadlessBackend::show_webview(std::string const& label)
{
    FAIL_IF_ASKED("show_webview");
    return change_webview(*m_state, label, [](HeadlessWebview& w) { w.visible = true; });
}

Result<> HeadlessBackend::hide_webview(std::string const& label)
{
    FAIL_IF_ASKED("hide_webview");
    return change_webview(*m_state, label, [](HeadlessWebview& w) { w.visible = false; });
}

Result<> HeadlessBackend::navigate(std::string const& label, std::string const& url)
{
    FAIL_IF_ASKED("navigate");
    {
        // The lock covers just the check for the label and is released before the navigation
        // starts.
        std::lock_guard lock(m_state->mutex);
        if (!m_state->webviews.contains(label))
            return fail("webview not found: " + label);
    }
    // As in a real engine, a refused navigation is the callback's answer, not the call's.
    (void)navigate_top_frame(*m_state, label, { absolute_url(m_state->local_scheme, url) });
    return {};
}

Result<> HeadlessBackend::go_back(std::string const& label)
{
    FAIL_IF_ASKED("go_back");
    // No history is kept. Going back, going forward and reloading are recorded as the scripts that
    // would do them, in one list with the evaluated scripts, and the address does not change.
    return change_webview(*m_state, label, [](HeadlessWebview& w) { w.scripts.push_back("history.back()"); });
}

Result<> HeadlessBackend::go_forward(std::string const& label)
{
    FAIL_IF_ASKED("go_forward");
    return change_webview(*m_state, label, [](HeadlessWebview& w) { w.scripts.push_back("history.forward()"); });
}

Result<> HeadlessBackend::reload(std::string const& label)
{
    FAIL_IF_ASKED("reload");
    return change_webview(*m_state, label, [](HeadlessWebview& w) { w.scripts.push_back("location.reload()"); });
}

void HeadlessBackend::evaluate_script_for_result(std::string const& label, std::string const& script,
    std::function<void(Result<Json>)> done)
{
    // The script is recorded by evaluate_script(), so a failure planned under that name fails this
    // call too. Such an error goes to the callback at once and cannot be withheld.
    if (auto evaluated = evaluate_script(label, script); !evaluated) {
        done(std::unexpected(evaluated.error()));
        return;
    }
    Json result;
    {
        std::lock_guard lock(m_state->mutex);
        // The prepared result is copied, not used up: later scripts of the same view get it again.
        // Without one the answer is a default Json value.
        if (auto it = m_state->script_results.find(label); it != m_state->script_results.end())
            result = it->second;
    }
    m_state->answer("evaluate_script_for_result", [done = std::move(done), result = std::move(result)] { done(result); });
}

// Nothing is executed; the text is added to the view's list, where a waiting thread can find it.
Result<> HeadlessBackend::evaluate_script(std::string const& label, std::string const& script)
{
    FAIL_IF_ASKED("evaluate_script");
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->webviews.find(label);
    if (it == m_state->webviews.end())
        return fail("webview not found: " + label);
    it->second.scripts.push_back(script);
    m_state->changed.notify_all();
    return {};
}

Result<> HeadlessBackend::deliver_to_page(std::string const& label, std::string const& text)
{
    // The page side of the driver reads bridge traffic as replies and events.
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->webviews.find(label);
    if (it == m_state->webviews.end())
        return fail("webview not found: " + label);
    auto message = read_page_message(text);
    // Text that holds no bridge message is accepted and leaves no trace.
    if (!message)
        return {};
    auto kind = message->value("kind", "");
    if (kind == "reply") {
        // Replies are kept by call id in one map for all web views, so a second reply with the
        // same id replaces the first. Events are kept per view, in the order they came.
        m_state->replies[(*message)["id"].get<std::uint64_t>()] = Reply { (*message)["ok"].get<bool>(), (*message)["value"] };
    } else if (kind == "event") {
        it->second.events.push_back(ReceivedEvent { (*message)["event"].get<std::string>(), (*message)["payload"] });
    }
    m_state->changed.notify_all();
    return {};
}

Result<std::string> HeadlessBackend::url(std::string const& label) const
{
    FAIL_IF_ASKED("url");
    return read_webview<std::string>(*m_state, label, [](HeadlessWebview const& w) { return w.url; });
}

Result<> HeadlessBackend::set_webview_position(std::string const& label, PhysicalPosition position)
{
    FAIL_IF_ASKED("set_webview_position");
    return change_webview(*m_state, label, [&](HeadlessWebview& w) { w.position = position; });
}

Result<> HeadlessBackend::set_webview_size(std::string const& label, PhysicalSize size)
{
    FAIL_IF_ASKED("set_webview_size");
    return change_webview(*m_state, label, [&](HeadlessWebview& w) { w.size = size; });
}

Result<PhysicalPosition> HeadlessBackend::webview_position(std::string const& label) const
{
    FAIL_IF_ASKED("webview_position");
    return read_webview<PhysicalPosition>(*m_state, label, [](HeadlessWebview const& w) { return w.position; });
}

Result<PhysicalSize> HeadlessBackend::webview_size(std::string const& label) const
{
    FAIL_IF_ASKED("webview_size");
    return read_webview<PhysicalSize>(*m_state, label, [](HeadlessWebview const& w) { return w.size; });
}

Result<bool> HeadlessBackend::webview_visible(std::string const& label) const
{
    FAIL_IF_ASKED("webview_visible");
    return read_webview<bool>(*m_state, label, [](HeadlessWebview const& w) { return w.visible; });
}

Result<> HeadlessBackend::set_zoom(std::string const& label, double factor)
{
    FAIL_IF_ASKED("set_zoom");
    return change_webview(*m_state, label, [&](HeadlessWebview& w) { w.zoom = factor; });
}

Result<double> HeadlessBackend::zoom(std::string const& label) const
{
    FAIL_IF_ASKED("zoom");
    return read_webview<double>(*m_state, label, [](HeadlessWebview const& w) { return w.zoom; });
}

Result<> HeadlessBackend::set_document_script(std::string const& label, std::string const& script)
{
    FAIL_IF_ASKED("set_document_script");
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->webviews.find(label);
    if (it == m_state->webviews.end())
        return fail("webview not found: " + label);
    // The refusal changes nothing; a child's script is replaced whole, not added to.
    if (it->second.is_main)
        return fail("a window's main web view has no document script: " + label);
    it->second.document_script = script;
    return {};
}

void HeadlessBackend::cookies(std::string const& label, std::function<void(Result<std::vector<Cookie>>)> done)
{
    if (auto cause = m_state->failure("cookies"))
        return done(fail(*cause));
    std::vector<Cookie> all;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->webviews.contains(label))
            return done(fail("webview not found: " + label));
        // There is one jar for all web views. The label must exist but does not narrow the list
        // down.
        all = m_state->cookies;
    }
    // answer() takes the mutex itself, so it is called after the locked block. A withheld answer
    // later gives the cookies as they were at the time of the call.
    m_state->answer("cookies", [done = std::move(done), all = std::move(all)] { done(all); });
}

void HeadlessBackend::set_cookie(std::string const& label, Cookie const& cookie, std::function<void(Result<>)> done)
{
    if (auto cause = m_state->failure("set_cookie"))
        return done(fail(*cause));
    // The same refusals as the real cookie jar's.
    if (cookie.name.empty())
        return done(fail("a cookie needs a name"));
    if (cookie.domain.empty())
        return done(fail("a cookie needs a domain"));
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->webviews.contains(label))
            return done(fail("webview not found: " + label));
        // Setting a cookie again replaces the old one: name, domain and path decide, so a new
        // value leaves one entry, now at the end of the jar.
        std::erase_if(m_state->cookies, [&](Cookie const& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
        });
        m_state->cookies.push_back(cookie);
    }
    done({});
}

void HeadlessBackend::delete_cookie(std::string const& label, Cookie const& cookie, std::function<void(Result<>)> done)
{
    if (auto cause = m_state->failure("delete_cookie"))
        return done(fail(*cause));
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->webviews.contains(label))
            return done(fail("webview not found: " + label));
        // Just name, domain and path are compared, so the value need not match. Deleting a cookie
        // that is not there counts as success.
        std::erase_if(m_state->cookies, [&](Cookie const& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
        });
    }
    done({});
}

Result<> HeadlessBackend::write_clipboard_text(std::string const& text)
{
    FAIL_IF_ASKED("write_clipboard_text");
    std::lock_guard lock(m_state->mutex);
    // Each write is added to a list, so earlier texts can still be read after later ones.
    m_state->clipboard.push_back(text);
    return {};
}

// The answer is given on the calling thread before this returns, so the caller must be ready for
// it. A failure planned under "message_dialog" means a refusal, and its text is not used.
void HeadlessBackend::message_dialog(std::string const&, DialogKind, std::string const&, std::string const&,
    std::function<void(bool)> done)
{
    // Nobody answers a headless dialog: it counts as accepted unless a test says otherwise.
    done(!m_state->failure("message_dialog").has_value());
}

#undef FAIL_IF_ASKED

} // namespace runtime
