/*
 * Drives an application from a test without a real screen: it feeds the host the messages, input
 * and window events an engine would produce, and reads back what was recorded. Calls that reach
 * the host are queued on the application's loop through post or run_and_wait, while the calling
 * thread waits for a reply, for an event or for the work to finish. The shared HeadlessState has
 * two locks: mutex covers windows, webviews, replies and other records, and queue_mutex covers the
 * virtual clock, the timers and the exit code. HeadlessRun runs the application on its own thread
 * for the length of a test.
 */
#include "runtime/headless.hpp"

#include "headless_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>

namespace runtime {

HeadlessDriver::HeadlessDriver(std::shared_ptr<HeadlessState> state)
    : m_state(std::move(state))
{
}

// Takes JSON members without their outer braces; the closing brace is added here and the opening
// one, with the id, in invoke_message.
Reply HeadlessDriver::invoke_text(std::string const& webview, std::string members, std::chrono::milliseconds timeout)
{
    return invoke_message(webview, members + "}", std::nullopt, timeout);
}

// Sends one message and blocks until its reply is recorded or the timeout passes. The text in rest
// must end with the closing brace, since only the start of the object is written here: id 7 and
// rest "cmd":"x"} give {"id":7,"cmd":"x"}.
Reply HeadlessDriver::invoke_message(std::string const& webview, std::string const& rest, std::optional<MessageBody> body,
    std::chrono::milliseconds timeout)
{
    auto id = m_state->next_call_id++;
    auto text = fmt::format("{{\"id\":{},{}", id, rest);
    // The queued work holds its own reference to the state and copies of the strings, because
    // after a timeout it may still run when this call has returned.
    auto state = m_state;
    if (!state->post([state, webview, text, body = std::move(body)]() mutable { state->host->on_ipc_message(webview, text, {}, std::move(body)); }))
        return Reply { false, "the application is not running" };
    std::unique_lock lock(state->mutex);
    // The predicate is checked before the first wait, so a reply recorded between the post and
    // this line is not missed. Other calls may wake the same condition variable, hence the test
    // for this id.
    bool answered = state->changed.wait_for(lock, timeout, [&] { return state->replies.contains(id); });
    if (!answered)
        return Reply { false, "no reply within the time limit" };
    auto reply = state->replies[id];
    state->replies.erase(id);
    return reply;
}

Reply HeadlessDriver::invoke(std::string const& webview, std::string const& command, Json args, std::chrono::milliseconds timeout)
{
    Json partial = { { "cmd", command }, { "payload", std::move(args) } };
    auto text = to_json_text(partial);
    // Cuts the first and last character, the object's braces, so that the id can be put in front
    // of the members. This needs to_json_text to put no whitespace around the object.
    return invoke_text(webview, text.substr(1, text.size() - 2), timeout);
}

// Sends binary data as Base64 text in a "bytes" member, where invoke has "payload".
Reply HeadlessDriver::invoke_bytes(std::string const& webview, std::string const& command, Bytes body, std::chrono::milliseconds timeout)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < body.size(); i += 3) {
        // Packs up to three bytes into 24 bits, missing ones left as zero, then cuts them into
        // four 6-bit indexes. The single byte 0x4D becomes 0x4D0000, with indexes 19 and 16, so
        // the output is "TQ==". An empty body gives an empty string.
        unsigned chunk = body[i] << 16;
        if (i + 1 < body.size())
            chunk |= body[i + 1] << 8;
        if (i + 2 < body.size())
            chunk |= body[i + 2];
        encoded.push_back(alphabet[(chunk >> 18) & 63]);
        encoded.push_back(alphabet[(chunk >> 12) & 63]);
        encoded.push_back(i + 1 < body.size() ? alphabet[(chunk >> 6) & 63] : '=');
        encoded.push_back(i + 2 < body.size() ? alphabet[chunk & 63] : '=');
    }
    Json partial = { { "cmd", command }, { "bytes", encoded } };
    auto text = to_json_text(partial);
    return invoke_text(webview, text.substr(1, text.size() - 2), timeout);
}

// The handler number is drawn from the same counter as the call ids and before the call takes its
// own: handler 5 is registered by call 6.
void HeadlessDriver::listen(std::string const& webview, std::string const& event)
{
    // The driver's handlers are anonymous: what arrives is recorded by event name.
    auto handler = m_state->next_call_id++;
    // A refused listen shows in the test as events that never arrive.
    (void)invoke(webview, "plugin:event|listen", { { "event", event }, { "target", { { "kind", "Any" } } }, { "handler", handler } });
}

// Counts every recorded event of that name, including those from before this call, so count is a
// running total: after two arrivals, waiting for 3 needs one more. An unknown webview keeps the
// wait going, as it may still be created.
bool HeadlessDriver::wait_for_event(std::string const& webview, std::string const& event, std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] {
        auto it = m_state->webviews.find(webview);
        if (it == m_state->webviews.end())
            return false;
        auto seen = std::count_if(it->second.events.begin(), it->second.events.end(),
            [&](ReceivedEvent const& e) { return e.event == event; });
        return static_cast<std::size_t>(seen) >= count;
    });
}

// Delivers the text exactly as given, with no id added and no reply awaited, so a test can also
// send malformed messages.
void HeadlessDriver::post_message(std::string const& webview, std::string const& text, std::optional<MessageBody> body)
{
    auto state = m_state;
    // The body is captured by reference and moved from inside the work, which relies on
    // run_and_wait holding this call until the work is done.
    state->run_and_wait([state, webview, text, &body] { state->host->on_ipc_message(webview, text, {}, std::move(body)); });
}

NavigationDecision HeadlessDriver::navigate_page(std::string const& webview, std::string const& url)
{
    return follow_redirects(webview, { url });
}

NavigationDecision HeadlessDriver::follow_redirects(std::string const& webview, std::vector<std::string> const& hops)
{
    // Cancel is also the answer when the work never runs, for instance because the loop has ended.
    auto decision = NavigationDecision::Cancel;
    auto state = m_state;
    state->run_and_wait([&] { decision = navigate_top_frame(*state, webview, hops); });
    return decision;
}

// Only records the address on the webview; unlike navigate_page it asks for no navigation
// decision. An unknown webview is ignored.
void HeadlessDriver::load_frame(std::string const& webview, std::string const& url)
{
    auto state = m_state;
    state->run_and_wait([&] {
        std::lock_guard lock(state->mutex);
        if (auto it = state->webviews.find(webview); it != state->webviews.end())
            it->second.frame_loads.push_back(url);
    });
}

void HeadlessDriver::request_new_window(std::string const& webview, std::string const& url)
{
    auto state = m_state;
    state->run_and_wait([state, webview, url] { state->host->on_new_window_requested(webview, url); });
}

// Answers from the record alone without calling the host: a main webview gets true for everything
// except Permission, any other or unknown webview gets false.
bool HeadlessDriver::page_asks(std::string const& webview, PageAsk what)
{
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->webviews.find(webview);
    if (it == m_state->webviews.end() || !it->second.is_main)
        return false;
    return what != PageAsk::Permission;
}

void HeadlessDriver::press(std::string const& key_code)
{
    auto state = m_state;
    state->run_and_wait([state, key_code] { state->host->on_device_event(DeviceEvent { key_code, KeyState::Pressed }); });
}

void HeadlessDriver::release(std::string const& key_code)
{
    auto state = m_state;
    state->run_and_wait([state, key_code] { state->host->on_device_event(DeviceEvent { key_code, KeyState::Released }); });
}

void HeadlessDriver::set_script_result(std::string const& webview, Json result)
{
    std::lock_guard lock(m_state->mutex);
    m_state->script_results[webview] = std::move(result);
}

// Reports the drop straight to the host, with the one label serving as both window and webview and
// the position passed unchanged. drop_files_on instead looks the webview up and converts the
// position.
void HeadlessDriver::drop_files(std::string const& window, std::vector<std::string> paths, PhysicalPosition position)
{
    auto state = m_state;
    state->run_and_wait([state, window, paths = std::move(paths), position] {
        state->host->on_window_event(window, WindowEvent { .kind = WindowEventKind::DragDrop, .size = {}, .position = position, .scale_factor = 1.0, .paths = paths, .webview = window });
    });
}

void HeadlessDriver::drop_files_on(std::string const& webview, std::vector<std::string> paths, PhysicalPosition at)
{
    auto state = m_state;
    state->run_and_wait([state, webview, paths = std::move(paths), at] {
        // The event is built under the lock but sent after it is released, so that host handlers
        // can take the mutex themselves.
        std::optional<WindowEvent> event;
        std::string window;
        {
            std::lock_guard lock(state->mutex);
            auto found = state->webviews.find(webview);
            if (found == state->webviews.end())
                return;
            auto& view = found->second;
            // A webview that leaves drops to its page has them recorded there, even an empty list,
            // and the host hears nothing.
            if (!view.takes_file_drops) {
                view.page_drops.push_back(paths);
                return;
            }
            if (paths.empty())
                return;
            window = view.window_label;
            // The position given is relative to the webview, the one reported relative to the
            // window. A child view at (100, 50) with a drop at (10, 5) reports (110, 55); a main
            // webview counts as starting at the origin.
            auto origin = view.is_main ? PhysicalPosition {} : view.position;
            event = WindowEvent { .kind = WindowEventKind::DragDrop, .size = {},
                .position = { origin.x + at.x, origin.y + at.y }, .scale_factor = 1.0, .paths = paths, .webview = webview };
        }
        state->host->on_window_event(window, *event);
    });
}

// Plays a whole download in one piece of loop work: ask the host for a destination, write the
// file, report the end. The result is only the host's choice of destination; a failed transfer
// still returns the path, and its cause goes to on_download_finished.
Result<std::filesystem::path> HeadlessDriver::engine_download(std::string const& webview, std::string const& url,
    std::string const& suggested_name, std::string const& body, std::optional<std::string> failure)
{
    // Static, so ids stay distinct across all drivers in the process.
    static std::atomic<std::uint64_t> next_id { 1 };
    EngineDownload download { .id = next_id++, .webview_label = webview, .url = url, .suggested_name = suggested_name };
    Result<std::filesystem::path> destination = runtime::fail(std::string("the loop has ended"));
    auto state = m_state;
    state->run_and_wait([&] {
        destination = state->host->on_download_destination(download);
        if (!destination)
            return;
        // Like the engine: what arrives goes to an intermediate file beside the one it was
        // given (its name that one's and ".wkdownload"), which then replaces it.
        auto written = failure ? body.substr(0, body.size() / 2) : body;
        auto intermediate = destination->string() + ".wkdownload";
        std::FILE* file = std::fopen(intermediate.c_str(), "wb");
        if (!file) {
            state->host->on_download_finished(download, runtime::fail(std::string(std::strerror(errno))));
            return;
        }
        std::fwrite(written.data(), 1, written.size(), file);
        std::fclose(file);
        if (failure) {
            std::remove(intermediate.c_str());
            state->host->on_download_finished(download, runtime::fail(*failure));
            return;
        }
        std::rename(intermediate.c_str(), destination->c_str());
        state->host->on_download_finished(download, static_cast<std::uint64_t>(written.size()));
    });
    return destination;
}

// Sends only a close request for a known window; the window's record is left as it is, so whether
// it closes is up to the host.
void HeadlessDriver::close_by_user(std::string const& window)
{
    auto state = m_state;
    state->run_and_wait([state, window] {
        {
            std::lock_guard lock(state->mutex);
            if (!state->windows.contains(window))
                return;
        }
        state->host->on_window_event(window, WindowEvent { .kind = WindowEventKind::CloseRequested });
    });
}

void HeadlessDriver::set_foreground(std::optional<std::string> window)
{
    std::lock_guard lock(m_state->mutex);
    m_state->foreground = std::move(window);
    // Focus follows the foreground label, so at most the matching window is focused; with no
    // value, every window loses focus. No event is sent to the host.
    for (auto& [label, record] : m_state->windows)
        record.focused = m_state->foreground == label;
}

void HeadlessDriver::set_window_size(std::string const& window, PhysicalSize size, double scale_factor)
{
    auto state = m_state;
    state->run_and_wait([state, window, size, scale_factor] {
        {
            std::lock_guard lock(state->mutex);
            auto it = state->windows.find(window);
            if (it == state->windows.end())
                return;
            // The record changes before the event goes out, so a handler that reads the window's
            // size already sees the new one.
            it->second.size = size;
            it->second.scale_factor = scale_factor;
        }
        state->host->on_window_event(window, WindowEvent { .kind = WindowEventKind::Resized, .size = size, .position = {}, .scale_factor = scale_factor, .paths = {} });
    });
}

// Moves the virtual clock forward and runs the timers that fall due, one at a time. The target is
// fixed at the start, while the timer list is searched afresh each round, so timers set by earlier
// ones also run if due in time. From 0, advance(100) with a timer that rearms every 30 ms runs it
// at 30, 60 and 90 and leaves the one for 120.
void HeadlessDriver::advance(std::chrono::milliseconds by)
{
    auto state = m_state;
    std::int64_t target = 0;
    {
        std::lock_guard lock(state->queue_mutex);
        target = state->now_ms + by.count();
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(state->queue_mutex);
            auto next = std::min_element(state->timers.begin(), state->timers.end(), [](auto const& a, auto const& b) {
                // Timers due at the same moment run by ascending sequence number, which makes the
                // order repeatable.
                return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.sequence < b.sequence;
            });
            if (next == state->timers.end() || next->due_ms > target) {
                state->now_ms = std::max(state->now_ms, target);
                break;
            }
            // The clock shows the timer's own due time while its work runs, not the final target.
            // The max keeps an overdue timer from turning it back.
            state->now_ms = std::max(state->now_ms, next->due_ms);
            work = std::move(next->work);
            state->timers.erase(next);
        }
        // Run with queue_mutex released, since the work may set timers of its own. If the loop no
        // longer takes work, the clock stays at this timer's time.
        if (!state->run_and_wait(std::move(work)))
            return;
    }
    wait_idle();
}

std::chrono::milliseconds HeadlessDriver::elapsed() const
{
    std::lock_guard lock(m_state->queue_mutex);
    return std::chrono::milliseconds(m_state->now_ms);
}

std::size_t HeadlessDriver::pending_timers() const
{
    std::lock_guard lock(m_state->queue_mutex);
    return m_state->timers.size();
}

void HeadlessDriver::fail(std::string const& operation, std::string cause)
{
    std::lock_guard lock(m_state->mutex);
    m_state->failures[operation] = std::move(cause);
}

void HeadlessDriver::clear_failures()
{
    std::lock_guard lock(m_state->mutex);
    m_state->failures.clear();
}

void HeadlessDriver::withhold_answers(std::string const& operation)
{
    std::lock_guard lock(m_state->mutex);
    m_state->withheld.insert(operation);
}

// Stops the withholding and takes the held answers out under one lock, then posts them in the
// order they were held and waits for the loop to get through them.
void HeadlessDriver::release_answers()
{
    std::vector<std::function<void()>> answers;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->withheld.clear();
        answers = std::exchange(m_state->withheld_answers, {});
    }
    for (auto& answer : answers)
        m_state->post(std::move(answer));
    wait_idle();
}

// Returns a copy taken under the lock, so it does not follow later changes; ask again to see them.
std::optional<HeadlessWindow> HeadlessDriver::window(std::string const& label) const
{
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->windows.find(label);
    if (it == m_state->windows.end())
        return std::nullopt;
    return it->second;
}

std::optional<HeadlessWebview> HeadlessDriver::webview(std::string const& label) const
{
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->webviews.find(label);
    if (it == m_state->webviews.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> HeadlessDriver::window_labels() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->window_order;
}

std::vector<std::string> HeadlessDriver::webview_labels() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->webview_order;
}

std::vector<Cookie> HeadlessDriver::cookies() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cookies;
}

std::vector<std::string> HeadlessDriver::clipboard() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->clipboard;
}

std::optional<int> HeadlessDriver::exit_code() const
{
    std::lock_guard lock(m_state->queue_mutex);
    return m_state->exit_code;
}

// Queues an empty piece of work and waits for it, which means work queued earlier is done,
// provided the loop keeps queue order. Timers not yet due are not waited for.
void HeadlessDriver::wait_idle() const
{
    m_state->run_and_wait([] { });
}

// HeadlessRun.

HeadlessRun::HeadlessRun(App app)
    : m_app(std::move(app))
{
    auto ready = std::make_shared<std::promise<void>>();
    auto started = ready->get_future();
    // Queued before the loop starts, so it runs right after the setup hook. A loop that ends
    // during setup destroys it unrun, which also wakes us.
    m_app.post([ready = std::move(ready)] { ready->set_value(); });
    // The thread works on members of this object, so the object must stay in place until the
    // destructor has joined it.
    m_thread = std::thread([this] {
        int code = runtime::run(m_app);
        std::lock_guard lock(m_mutex);
        m_exit = code;
        m_cv.notify_all();
    });
    if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        m_app.exit(1);
}

// Asks the application to exit before joining, as the join would otherwise wait for a loop that
// has no reason to end.
HeadlessRun::~HeadlessRun()
{
    m_app.exit(0);
    if (m_thread.joinable())
        m_thread.join();
}

// Gives no value if the application is still running when the time is up. The code is kept, so
// later calls return it at once.
std::optional<int> HeadlessRun::wait_exit(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, timeout, [&] { return m_exit.has_value(); });
    return m_exit;
}

} // namespace runtime
