#pragma once
// The port: everything that differs per platform. The core drives a Backend and receives
// its events through BackendHost. Except post(), quit() and is_main_thread(), every method
// is called on the main thread only, and every BackendHost callback arrives on it.
//
// Labels: a window's main web view carries the window's label; child web views carry
// labels of their own. Positions of child web views are logical pixels of the window's
// content area, sizes physical pixels.

#include "runtime/downloads.hpp"
#include "runtime/invoke.hpp"
#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// What the app-local origin answers for one request.
struct AssetResponse {
    int status { 200 };
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Answers one message of the page bridge through the transport it came by, with the reply's
// JSON text. Main thread only, at most once; dropped unanswered, the page's call is left to
// the transport (the GTK one answers it with nothing, and the bridge rejects the call as
// unanswered).
using PageReply = std::function<void(std::string const& text)>;

// A byte body that travelled beside its message rather than inside it: the bytes, or why
// the backend could not take them (the call is then answered with that reason).
using MessageBody = Result<Bytes>;

// The core's side of the port.
class BackendHost {
public:
    virtual ~BackendHost() = default;

    // A message the page bridge posted (the bridge's text, see bridge_script.hpp).
    // `webview_label` is the web view whose top frame posted it; the backend guarantees that
    // nothing the frames inside the page post comes here. `reply` answers it, when the
    // transport has its own way back; empty, the answer goes through
    // Backend::deliver_to_page(). `body` is the byte body the transport carried beside the
    // message, when the bridge handed it one.
    virtual void on_ipc_message(std::string const& webview_label, std::string_view message, PageReply reply,
        std::optional<MessageBody> body) = 0;
    // The top frame of a web view committed a new document at `url`: the old document and
    // its page-side listeners are gone.
    virtual void on_document_committed(std::string const& webview_label, std::string const& url) = 0;
    // The top frame's document at `url` has been parsed (its DOMContentLoaded).
    virtual void on_dom_ready(std::string const& webview_label, std::string const& url) = 0;
    // The page asked for a new browsing context (a link with a target, window.open) and the
    // backend opened none. `url` is the absolute address asked for.
    virtual void on_new_window_requested(std::string const& webview_label, std::string const& url) = 0;
    virtual void on_window_event(std::string const& window_label, WindowEvent const& event) = 0;
    // Raw key presses and releases while one of the program's windows has the focus.
    virtual void on_device_event(DeviceEvent const& event) = 0;
    // A request to the app-local origin. `path` is the request's path, query and fragment
    // as sent (still percent-encoded).
    virtual AssetResponse on_asset_request(std::string const& webview_label, std::string const& path) = 0;
    // The script to put into the top frame of a new web view at document start: the page
    // bridge with the web view's labels, then, in a window's main web view, the plugins'
    // scripts.
    [[nodiscard]] virtual std::string page_script(std::string const& window_label, std::string const& webview_label) = 0;
    // The engine began a download of its own: the file to write it to, or a failure, on
    // which the backend cancels it. Each download given a file is then reported once as
    // finished, with the bytes written or the cause.
    [[nodiscard]] virtual Result<std::filesystem::path> on_download_destination(EngineDownload const& download) = 0;
    virtual void on_download_finished(EngineDownload const& download, Result<std::uint64_t> outcome) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Called once before run(). `local_scheme` is the scheme of the app-local origin
    // ("app" gives "app://localhost"), to be registered secure and CORS-enabled.
    virtual Result<> initialize(BackendHost& host, std::string const& local_scheme) = 0;
    // Called before initialize(): where the web engine keeps website data other than cookies
    // (local storage, caches). A backend without such data ignores it.
    virtual void set_data_folders(std::filesystem::path const& data, std::filesystem::path const& cache)
    {
        (void)data;
        (void)cache;
    }
    // Called before initialize(): the program's identifier, which its windows carry for the
    // desktop to match them with the program's desktop entries. A backend without such a
    // thing ignores it.
    virtual void set_application_id(std::string const& identifier) { (void)identifier; }

    // Owns the calling thread until quit(); calls `on_started` once from inside the loop.
    // When run() returns, work posted but not yet run is destroyed without running, so that
    // threads waiting on it learn that it never will.
    virtual int run(std::function<void()> on_started) = 0;
    // Ends run() with `code`. Safe from any thread.
    virtual void quit(int code) = 0;
    // Queues `work` onto the main thread, in order. Safe from any thread. Returns false when
    // the loop has ended and the work will never run.
    virtual bool post(std::function<void()> work) = 0;
    [[nodiscard]] virtual bool is_main_thread() const = 0;

    // Timers. `work` runs on the main thread once, no sooner than `delay` after the call.
    // Safe from any thread.
    // Returns false when the loop has ended; work still pending then is destroyed unrun.
    virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // The monotonic clock that timers count on. Safe from any thread.
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;

    // The JavaScript expression of a function(receive) that returns the function(text, body)
    // by which the bridge of the web view `webview_label` posts a message. `body`, when
    // given, is a Uint8Array over a buffer of its own that the message names; the transport
    // hands it to on_ipc_message() with the message, in the order the messages were posted.
    // The function returns either the promise of the message's reply text (the transport's
    // own way back; a promise of anything else, or a rejected one, counts as no answer) or
    // undefined, when the reply comes through receive(text) as the reply's text, which it
    // never calls before the function has returned.
    [[nodiscard]] virtual std::string bridge_transport_js(std::string const& webview_label) const = 0;

    // Windows. The core reports Created to the program itself; backends report the other
    // window events. A relative WindowDef::url is a path on the app-local origin.
    virtual Result<> create_window(WindowDef const& def) = 0;
    virtual Result<> show_window(std::string const& label) = 0;
    virtual Result<> hide_window(std::string const& label) = 0;
    virtual Result<> focus_window(std::string const& label) = 0;
    virtual Result<> maximize_window(std::string const& label) = 0;
    virtual Result<> unmaximize_window(std::string const& label) = 0;
    virtual Result<> minimize_window(std::string const& label) = 0;
    virtual Result<> unminimize_window(std::string const& label) = 0;
    // Asks the window to close: a CloseRequested event, then Destroyed.
    virtual Result<> close_window(std::string const& label) = 0;
    // Destroys without asking.
    virtual Result<> destroy_window(std::string const& label) = 0;
    virtual Result<> set_window_title(std::string const& label, std::string const& title) = 0;
    virtual Result<> set_window_size(std::string const& label, double width, double height) = 0;
    // Starts an interactive move of the window with the pointer (a press on a drag region).
    virtual Result<> start_dragging(std::string const& label) = 0;
    [[nodiscard]] virtual Result<bool> is_maximized(std::string const& label) const = 0;
    [[nodiscard]] virtual Result<bool> is_minimized(std::string const& label) const = 0;
    [[nodiscard]] virtual Result<bool> is_visible(std::string const& label) const = 0;
    [[nodiscard]] virtual Result<bool> is_focused(std::string const& label) const = 0;
    [[nodiscard]] virtual Result<PhysicalSize> inner_size(std::string const& label) const = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> inner_position(std::string const& label) const = 0;
    [[nodiscard]] virtual Result<double> scale_factor(std::string const& label) const = 0;
    // An opaque number naming the native window, never 0, the same for the window's life (the
    // X11 window id on X11).
    [[nodiscard]] virtual Result<std::uint64_t> native_handle(std::string const& label) const = 0;
    // The native handle of the program's window that has the keyboard focus; fails while
    // none of them has it (another program's window has it, or none does).
    [[nodiscard]] virtual Result<std::uint64_t> foreground_window() const = 0;
    // The web engine's name and version ("WebKitGTK", "2.50.6"), for diagnostics; empty
    // where there is none. Constant for the process, so safe from any thread.
    [[nodiscard]] virtual EngineInfo engine() const { return {}; }

    // Web views. Main web views are created with their window. A child web view calls its
    // definition's navigation callback itself, for main-frame navigations only; its other
    // callbacks are the core's, which hears of new windows and documents through the host.
    // It holds its definition's document script, and keeps the engine's context menu, full
    // screen and permissions from its pages.
    virtual Result<> create_child_webview(std::string const& window_label, ChildWebviewDef def) = 0;
    virtual Result<> close_webview(std::string const& label) = 0;
    // Moves a child web view into the window `window_label` under the label `move.label`
    // (which may be its own): the engine's view, its document and its web process stay, and
    // nothing is loaded. From then on it reports under the new label; the bridge of its
    // current document keeps working. The core has registered the new label first.
    virtual Result<> move_child_webview(std::string const& label, std::string const& window_label,
        ChildWebviewMove move) = 0;
    virtual Result<> show_webview(std::string const& label) = 0;
    virtual Result<> hide_webview(std::string const& label) = 0;
    virtual Result<> navigate(std::string const& label, std::string const& url) = 0;
    virtual Result<> go_back(std::string const& label) = 0;
    virtual Result<> go_forward(std::string const& label) = 0;
    // Loads the current page again; also in a web view whose web process has ended, which a
    // script could not reach: it gets a process again.
    virtual Result<> reload(std::string const& label) = 0;
    // Posted, not awaited: success means the script was handed to the web view.
    virtual Result<> evaluate_script(std::string const& label, std::string const& script) = 0;
    // The same, handing the script's completion value as JSON (undefined as null) or its
    // exception's text to `done`, once, on the main thread.
    virtual void evaluate_script_for_result(std::string const& label, std::string const& script,
        std::function<void(Result<Json>)> done) = 0;
    // Hands one message (a reply or an event, as JSON text) to the page bridge of the web
    // view's current document, without building a script for it. Posted, not awaited.
    virtual Result<> deliver_to_page(std::string const& label, std::string const& message) = 0;
    [[nodiscard]] virtual Result<std::string> url(std::string const& label) const = 0;
    virtual Result<> set_webview_position(std::string const& label, PhysicalPosition position) = 0;
    virtual Result<> set_webview_size(std::string const& label, PhysicalSize size) = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> webview_position(std::string const& label) const = 0;
    [[nodiscard]] virtual Result<PhysicalSize> webview_size(std::string const& label) const = 0;
    [[nodiscard]] virtual Result<bool> webview_visible(std::string const& label) const = 0;
    virtual Result<> set_zoom(std::string const& label, double factor) = 0;
    [[nodiscard]] virtual Result<double> zoom(std::string const& label) const = 0;
    // Replaces a child web view's document script; from its next document on.
    virtual Result<> set_document_script(std::string const& label, std::string const& script) = 0;

    // Cookies of the web context the web view belongs to (one context for the program).
    // The callback forms let a backend answer asynchronously; it must call `done` once,
    // on the main thread.
    virtual void cookies(std::string const& label, std::function<void(Result<std::vector<Cookie>>)> done) = 0;
    virtual void set_cookie(std::string const& label, Cookie const& cookie, std::function<void(Result<>)> done) = 0;
    virtual void delete_cookie(std::string const& label, Cookie const& cookie, std::function<void(Result<>)> done) = 0;

    // Text to the system clipboard.
    virtual Result<> write_clipboard_text(std::string const& text) = 0;
    // A modal message box; `done` receives true for OK/Yes.
    enum class DialogKind { Message, Ask, Confirm };
    virtual void message_dialog(std::string const& window_label, DialogKind kind, std::string const& title,
        std::string const& message, std::function<void(bool)> done) = 0;
};

// The backend of the platform, defined by the backend library the program links (GTK).
[[nodiscard]] std::unique_ptr<Backend> make_default_backend();

} // namespace runtime
