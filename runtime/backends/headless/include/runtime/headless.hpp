#pragma once
// The in-memory backend for tests. Windows and web views are records; a web view keeps its
// address, the scripts evaluated in it and what the page bridge received (replies and
// events). It keeps the event-loop rules of a real backend: one main thread that runs
// posted work in order, so threading faults show in tests.
//
// HeadlessDriver is the test's side: it acts as the pages and the user would (a call from a
// given web view, a navigation, a key, a file drop, a failing operation), moves the loop's
// virtual clock that timers run on, and reads back what happened. Its methods are safe from any thread other than the loop's and wait for the
// loop to have handled what they ask.

#include "runtime/backend.hpp"
#include "runtime/builder.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace runtime {

struct HeadlessState;

struct HeadlessWindow {
    WindowDef def;
    std::string title;
    bool visible { false };
    bool maximized { false };
    bool minimized { false };
    bool focused { false };
    PhysicalSize size;
    PhysicalPosition position; // the corner asked for at creation, as is (one screen, no bounds)
    double scale_factor { 1.0 };
    std::uint64_t handle { 0 };
    std::vector<std::string> requests; // "show", "set_focus", "maximize", ... in order
};

struct ReceivedEvent {
    std::string event;
    Json payload;
};

struct HeadlessWebview {
    std::string label;
    std::string window_label;
    bool is_main { false };
    std::string url;
    bool visible { false };
    PhysicalPosition position;
    PhysicalSize size;
    double zoom { 1.0 };
    std::string user_agent;
    std::string page_script;                // what the host gave it to run at document start
    std::string document_script;            // a child web view's, run at each of its documents
    std::vector<std::string> scripts;       // evaluated and document scripts in order, bridge traffic excluded
    std::vector<std::string> frame_loads;   // addresses loaded by frames inside the page
    std::vector<ReceivedEvent> events; // events the page bridge delivered, in order
    // Files dropped on it from outside are its window's drag events (else the page's).
    bool takes_file_drops { true };
    std::vector<std::vector<std::string>> page_drops; // file drops the engine gave the page, in order
};

struct Reply {
    bool ok { false };
    Json value;
};

class HeadlessDriver {
public:
    explicit HeadlessDriver(std::shared_ptr<HeadlessState> state);

    // A page call through the bridge of `webview`; waits for the reply (at most `timeout`).
    Reply invoke(std::string const& webview, std::string const& command, Json args = Json::object(),
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    Reply invoke_bytes(std::string const& webview, std::string const& command, Bytes body,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Registers a page-side listener for `event` in `webview`; what arrives lands in
    // webview(label)->events.
    void listen(std::string const& webview, std::string const& event);
    // Waits until `webview` has received `count` events named `event`.
    bool wait_for_event(std::string const& webview, std::string const& event, std::size_t count = 1,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends raw bridge text from `webview`, with the byte body a transport carried beside it.
    void post_message(std::string const& webview, std::string const& text, std::optional<MessageBody> body = std::nullopt);
    // Sends {"id": <new id>, <members>} from `webview` as raw text, which need not be valid
    // JSON after the id, and waits for the reply to that id.
    Reply invoke_text(std::string const& webview, std::string members,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends {"id": <new id>, then `rest` as it is (the header's other members, its closing
    // brace and what follows the header), with `body` beside it, and waits for the reply.
    Reply invoke_message(std::string const& webview, std::string const& rest, std::optional<MessageBody> body = std::nullopt,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The top-level document of `webview` navigates to `url` (a link, a script). A child web
    // view's navigation callback decides; the result says what it decided. An allowed
    // navigation commits a new document: the web view's document script runs in it and the
    // host hears that it committed and that its DOM is ready.
    NavigationDecision navigate_page(std::string const& webview, std::string const& url);
    // The same through server redirects: every hop goes through the callback, the first
    // cancelled one ends the navigation, otherwise the last hop commits.
    NavigationDecision follow_redirects(std::string const& webview, std::vector<std::string> const& hops);
    // A frame inside the page of `webview` loads `url`: never a navigation of the web view.
    void load_frame(std::string const& webview, std::string const& url);
    // The page of `webview` asks for a new window (a link with a target, window.open).
    void request_new_window(std::string const& webview, std::string const& url);
    // What the engine answers when the page of `webview` asks for one of these: true when it
    // grants it. Child web views are refused all three; a window's main web view gets the
    // engine's own behaviour (no permission, its context menu and full screen).
    enum class PageAsk { Permission, ContextMenu, FullScreen };
    bool page_asks(std::string const& webview, PageAsk what);
    void press(std::string const& key_code);
    void release(std::string const& key_code);
    void drop_files(std::string const& window, std::vector<std::string> paths, PhysicalPosition position);
    // Files from outside dropped on `webview` at `at`, a point in its own physical pixels: a
    // drag-drop event of its window at that point in the window (with the web view's label)
    // when it takes file drops (an empty list, a drag without files, makes none), otherwise
    // a drop the engine hands to its page.
    void drop_files_on(std::string const& webview, std::vector<std::string> paths, PhysicalPosition at);
    // The engine downloads `url` by itself in `webview` (an attachment, a link the page left
    // to it): it asks the program for the file, writes `body` there and reports the end;
    // with `failure` it writes half of `body` and reports that failure instead. The file it
    // was given, or why the program refused it.
    Result<std::filesystem::path> engine_download(std::string const& webview, std::string const& url,
        std::string const& suggested_name, std::string const& body, std::optional<std::string> failure = std::nullopt);
    // The user closes the window (close request, then destroyed).
    void close_by_user(std::string const& window);
    // Which program window has the keyboard focus (none: another program's window).
    void set_foreground(std::optional<std::string> window);
    void set_window_size(std::string const& window, PhysicalSize size, double scale_factor = 1.0);

    // Moves the loop's clock on by `by`, running every timer that falls due on the way on
    // the main thread, earliest first (those due together in the order they were set), and
    // waits for them. Timers never run otherwise, so tests decide when time passes.
    void advance(std::chrono::milliseconds by);
    // The loop's clock, counted from the backend's creation.
    [[nodiscard]] std::chrono::milliseconds elapsed() const;
    [[nodiscard]] std::size_t pending_timers() const;

    // Makes the backend operation `operation` (its method name: "show_window",
    // "evaluate_script", "cookies", ...) fail with `cause` until cleared.
    void fail(std::string const& operation, std::string cause);
    // What scripts evaluated for their result in `webview` give from now on (default null).
    void set_script_result(std::string const& webview, Json result);
    void clear_failures();
    // Keeps back the answers of `operation` ("evaluate_script_for_result", "cookies"), as an
    // engine does whose page or process hangs, until `release_answers` gives them on the loop.
    void withhold_answers(std::string const& operation);
    void release_answers();

    // Reading back.
    [[nodiscard]] std::optional<HeadlessWindow> window(std::string const& label) const;
    [[nodiscard]] std::optional<HeadlessWebview> webview(std::string const& label) const;
    [[nodiscard]] std::vector<std::string> window_labels() const;
    [[nodiscard]] std::vector<std::string> webview_labels() const;
    [[nodiscard]] std::vector<Cookie> cookies() const;
    [[nodiscard]] std::vector<std::string> clipboard() const;
    [[nodiscard]] std::optional<int> exit_code() const;
    // Waits until everything posted to the main thread so far has run.
    void wait_idle() const;

private:
    std::shared_ptr<HeadlessState> m_state;
};

class HeadlessBackend final : public Backend {
public:
    HeadlessBackend();
    ~HeadlessBackend() override;

    [[nodiscard]] HeadlessDriver driver() const { return HeadlessDriver(m_state); }

    Result<> initialize(BackendHost& host, std::string const& local_scheme) override;
    int run(std::function<void()> on_started) override;
    void quit(int code) override;
    bool post(std::function<void()> work) override;
    bool post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    [[nodiscard]] std::chrono::steady_clock::time_point now() const override;
    [[nodiscard]] bool is_main_thread() const override;
    [[nodiscard]] std::string bridge_transport_js(std::string const& webview_label) const override;

    Result<> create_window(WindowDef const& def) override;
    Result<> show_window(std::string const& label) override;
    Result<> hide_window(std::string const& label) override;
    Result<> focus_window(std::string const& label) override;
    Result<> maximize_window(std::string const& label) override;
    Result<> unmaximize_window(std::string const& label) override;
    Result<> minimize_window(std::string const& label) override;
    Result<> unminimize_window(std::string const& label) override;
    Result<> close_window(std::string const& label) override;
    Result<> destroy_window(std::string const& label) override;
    Result<> set_window_title(std::string const& label, std::string const& title) override;
    Result<> set_window_size(std::string const& label, double width, double height) override;
    Result<> start_dragging(std::string const& label) override;
    [[nodiscard]] Result<bool> is_maximized(std::string const& label) const override;
    [[nodiscard]] Result<bool> is_minimized(std::string const& label) const override;
    [[nodiscard]] Result<bool> is_visible(std::string const& label) const override;
    [[nodiscard]] Result<bool> is_focused(std::string const& label) const override;
    [[nodiscard]] Result<PhysicalSize> inner_size(std::string const& label) const override;
    [[nodiscard]] Result<PhysicalPosition> inner_position(std::string const& label) const override;
    [[nodiscard]] Result<double> scale_factor(std::string const& label) const override;
    [[nodiscard]] Result<std::uint64_t> native_handle(std::string const& label) const override;
    [[nodiscard]] Result<std::uint64_t> foreground_window() const override;

    Result<> create_child_webview(std::string const& window_label, ChildWebviewDef def) override;
    Result<> close_webview(std::string const& label) override;
    Result<> move_child_webview(std::string const& label, std::string const& window_label, ChildWebviewMove move) override;
    Result<> show_webview(std::string const& label) override;
    Result<> hide_webview(std::string const& label) override;
    Result<> navigate(std::string const& label, std::string const& url) override;
    Result<> go_back(std::string const& label) override;
    Result<> go_forward(std::string const& label) override;
    Result<> reload(std::string const& label) override;
    Result<> evaluate_script(std::string const& label, std::string const& script) override;
    void evaluate_script_for_result(std::string const& label, std::string const& script,
        std::function<void(Result<Json>)> done) override;
    Result<> deliver_to_page(std::string const& label, std::string const& message) override;
    [[nodiscard]] Result<std::string> url(std::string const& label) const override;
    Result<> set_webview_position(std::string const& label, PhysicalPosition position) override;
    Result<> set_webview_size(std::string const& label, PhysicalSize size) override;
    [[nodiscard]] Result<PhysicalPosition> webview_position(std::string const& label) const override;
    [[nodiscard]] Result<PhysicalSize> webview_size(std::string const& label) const override;
    [[nodiscard]] Result<bool> webview_visible(std::string const& label) const override;
    Result<> set_zoom(std::string const& label, double factor) override;
    [[nodiscard]] Result<double> zoom(std::string const& label) const override;
    Result<> set_document_script(std::string const& label, std::string const& script) override;

    void cookies(std::string const& label, std::function<void(Result<std::vector<Cookie>>)> done) override;
    void set_cookie(std::string const& label, Cookie const& cookie, std::function<void(Result<>)> done) override;
    void delete_cookie(std::string const& label, Cookie const& cookie, std::function<void(Result<>)> done) override;
    Result<> write_clipboard_text(std::string const& text) override;
    void message_dialog(std::string const& window_label, DialogKind kind, std::string const& title,
        std::string const& message, std::function<void(bool)> done) override;

private:
    std::shared_ptr<HeadlessState> m_state;
};

// Runs an application's event loop on a thread of its own for the length of a test. The
// constructor returns once the setup hook has run; the destructor ends the loop if the
// program has not and joins the thread.
class HeadlessRun {
public:
    explicit HeadlessRun(App app);
    ~HeadlessRun();
    HeadlessRun(HeadlessRun const&) = delete;
    HeadlessRun& operator=(HeadlessRun const&) = delete;

    // Waits for the loop to end by itself and gives its exit code.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    App m_app;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<int> m_exit;
};

} // namespace runtime
