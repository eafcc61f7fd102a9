#pragma once
// The application handle. Cheap to copy; every copy names the same running application.
// Safe from any thread: operations on windows and web views are carried to the main thread
// and wait for their result there (inline when already on it).

#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <typeindex>
#include <vector>

namespace runtime {

class AppCore;
class SystemServices;
struct Context;

class Window;
class Webview;

// Names a timer set with App::set_timer; 0 names none.
using TimerId = std::uint64_t;

class App {
public:
    explicit App(std::shared_ptr<AppCore> core);

    // Windows and web views by label. The handles stay valid; operations on a window that
    // has gone fail with "window not found: LABEL".
    [[nodiscard]] std::optional<Window> get_window(std::string const& label) const;
    [[nodiscard]] std::optional<Webview> get_webview(std::string const& label) const;
    [[nodiscard]] std::vector<Window> windows() const;
    [[nodiscard]] std::vector<Webview> webviews() const;

    // The native handle of the program's window that has the keyboard focus (fails while
    // none has it); compare with Window::native_handle().
    [[nodiscard]] Result<std::uint64_t> foreground_window() const;
    // The backend's web engine (see Backend::engine); from any thread.
    [[nodiscard]] EngineInfo engine() const;

    // Builds a window from a definition; from any thread.
    Result<Window> create_window(WindowDef def) const;
    // Adds a child web view to an existing window. Its size is cut to the window's content
    // area; its new-window and page-load callbacks run on the main thread, posted after
    // the engine's report, so they may close or navigate the web view.
    Result<Webview> add_child_webview(std::string const& window_label, ChildWebviewDef def) const;

    // Moves a child web view, page and all, into another window under `move.label`, hidden
    // and not reloaded (see Backend::move_child_webview). Fails with "webview not found: ",
    // "window not found: ", for a window's main web view, and when another web view has
    // the new label; the web view then stays as it was.
    Result<Webview> move_child_webview(std::string const& label, std::string const& window_label,
        ChildWebviewMove move) const;

    // Events to the pages: to every listener, or to the listeners of the web view labelled
    // `target` (a window's label names its main web view).
    Result<> emit(std::string const& event, Json payload) const;
    Result<> emit_to(std::string const& target, std::string const& event, Json payload) const;

    // Managed state, one value per type, registered once.
    template<typename T>
    bool manage(std::shared_ptr<T> value) const
    {
        return manage_any(std::type_index(typeid(T)), std::move(value));
    }
    template<typename T>
    [[nodiscard]] std::shared_ptr<T> state() const
    {
        auto found = state_any(std::type_index(typeid(T)));
        if (!found.has_value())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(found);
    }

    // Ends the event loop; the process exits with `code`.
    void exit(int code) const;

    // Queues work onto the main thread. False when the loop has ended.
    bool post(std::function<void()> work) const;
    // Runs `work` on the main thread and waits for it; inline when already there. Fails
    // when the loop has ended.
    Result<> run_on_main(std::function<void()> work) const;
    [[nodiscard]] bool on_main_thread() const;
    // Runs `work` on the task pool.
    void spawn(std::function<void()> work) const;

    // Background work. The main thread is never put to sleep: what must happen later is a
    // timer, what must run beside the loop is a worker.
    //
    // Runs `work` once on the main thread, no sooner than `delay` from now. Returns 0 (and
    // drops `work`) when the loop has ended.
    TimerId set_timer(std::chrono::milliseconds delay, std::function<void()> work) const;
    // A timer that has not run yet never will; one that has run or was cancelled is ignored.
    void cancel_timer(TimerId id) const;
    // The monotonic clock timers count on. On the headless backend it moves only when the
    // test advances it.
    [[nodiscard]] std::chrono::steady_clock::time_point now() const;
    // Runs `work` on a thread of its own. When the loop ends its stop token is set and the
    // application waits for it to return, so `work` must end soon after; App operations
    // that need the main thread fail by then. Fails once the loop has ended.
    Result<> start_worker(std::function<void(std::stop_token)> work) const;

    [[nodiscard]] SystemServices& system() const;
    [[nodiscard]] Context const& context() const;
    [[nodiscard]] std::shared_ptr<AppCore> const& core() const { return m_core; }

private:
    bool manage_any(std::type_index type, std::any value) const;
    [[nodiscard]] std::any state_any(std::type_index type) const;

    std::shared_ptr<AppCore> m_core;
};

// A native window by label. Every operation fails with "window not found: LABEL" once the
// window is gone. Safe from any thread.
class Window {
public:
    Window(App app, std::string label);

    [[nodiscard]] std::string const& label() const { return m_label; }
    [[nodiscard]] App const& app() const { return m_app; }

    Result<> show() const;
    Result<> hide() const;
    Result<> set_focus() const;
    Result<> maximize() const;
    Result<> unmaximize() const;
    Result<> minimize() const;
    Result<> unminimize() const;
    Result<> close() const;
    Result<> destroy() const;
    Result<> set_title(std::string const& title) const;
    Result<> set_size(double width, double height) const;
    Result<> start_dragging() const;
    [[nodiscard]] Result<bool> is_maximized() const;
    [[nodiscard]] Result<bool> is_minimized() const;
    [[nodiscard]] Result<bool> is_visible() const;
    [[nodiscard]] Result<bool> is_focused() const;
    [[nodiscard]] Result<PhysicalSize> inner_size() const;
    [[nodiscard]] Result<PhysicalPosition> inner_position() const;
    [[nodiscard]] Result<double> scale_factor() const;
    [[nodiscard]] Result<std::uint64_t> native_handle() const;
    // Labels of the web views in this window, its main web view first.
    [[nodiscard]] std::vector<std::string> webview_labels() const;

private:
    App m_app;
    std::string m_label;
};

// A web view by label: a window's main web view or a child web view.
class Webview {
public:
    Webview(App app, std::string label, std::string window_label);

    [[nodiscard]] std::string const& label() const { return m_label; }
    [[nodiscard]] std::string const& window_label() const { return m_window_label; }
    [[nodiscard]] App const& app() const { return m_app; }

    Result<> show() const;
    Result<> hide() const;
    Result<> close() const;
    Result<> navigate(std::string const& url) const;
    Result<> go_back() const;
    Result<> go_forward() const;
    // Also brings back a page whose web process ended.
    Result<> reload() const;
    Result<> eval(std::string const& script) const;
    // Hands the page's bridge one message of its protocol, as events reach it (for a
    // callback the page passed in a call); the text is read as JSON, never run.
    Result<> deliver(std::string const& message) const;
    // Evaluates and waits for the script's value (as JSON); from a worker thread only.
    [[nodiscard]] Result<Json> eval_for_result(std::string const& script) const;
    [[nodiscard]] Result<std::string> url() const;
    Result<> set_position(PhysicalPosition position) const;
    // A child web view's size, cut to its window's content area.
    Result<> set_size(PhysicalSize size) const;
    [[nodiscard]] Result<PhysicalPosition> position() const;
    [[nodiscard]] Result<PhysicalSize> size() const;
    [[nodiscard]] Result<bool> is_visible() const;
    Result<> set_zoom(double factor) const;
    [[nodiscard]] Result<double> zoom() const;
    // Replaces the document script of a child web view (see ChildWebviewDef::document_script);
    // the current document keeps what it has.
    Result<> set_document_script(std::string const& script) const;

    // Cookies of the program's web context; they wait for the backend's answer, so call
    // them from a worker thread (a task command), never from the main thread.
    [[nodiscard]] Result<std::vector<Cookie>> cookies() const;
    Result<> set_cookie(Cookie const& cookie) const;
    Result<> delete_cookie(Cookie const& cookie) const;

private:
    App m_app;
    std::string m_label;
    std::string m_window_label;
};

} // namespace runtime
