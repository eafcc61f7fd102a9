/*
 * Carries out the core's window and web view calls by looking up a label and acting on the native
 * object behind it. The folders and the application id are stored first, initialize() opens the
 * display and keeps the host, and run() makes the web context and the download handling before it
 * calls on_started; windows can be created only from then on. A window and its main web view share
 * one label, which is how the two maps are tied together. Pages of hidden windows may wait in a
 * list until a first window is shown. When the loop ends, run() destroys everything.
 */
#pragma once
// The GTK 3 + WebKitGTK 4.1 backend. The main thread is the thread that calls run(); GTK is
// opened by initialize() and everything of WebKit is made inside run(), on that thread.
// Owns the program's windows and web views by label.

#include "main_loop.hpp"
#include "page_bridge.hpp"
#include "runtime/backend.hpp"
#include "runtime/gtk_testing.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace runtime::gtk {

// Only declared here, and held through unique_ptr, so the constructor and destructor are defined
// in the .cpp, where these types are complete.
class EngineDownloads;
class NativeWebview;
class NativeWindow;
class WebContext;

class GtkBackend final : public Backend {
public:
    GtkBackend();
    ~GtkBackend() override;

    // Only stored; run() reads both when it makes the web context, so a later call changes nothing
    // in that context.
    void set_data_folders(std::filesystem::path const& data, std::filesystem::path const& cache) override;
    // Must come before initialize(), which gives the name to GLib ahead of opening GTK and to GDK
    // after it. An empty identifier leaves GTK's own naming.
    void set_application_id(std::string const& identifier) override;
    // See make_backend_trusting(); before run().
    void trust_for_tests(TestCertificate certificate) { m_test_certificate = std::move(certificate); }
    // Fails on an empty scheme or when the display cannot be opened. The host is kept only on
    // success, so after a failure run() returns 1 at once.
    Result<> initialize(BackendHost& host, std::string const& local_scheme) override;
    int run(std::function<void()> on_started) override;
    void quit(int code) override;
    bool post(std::function<void()> work) override;
    bool post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    [[nodiscard]] std::chrono::steady_clock::time_point now() const override;
    [[nodiscard]] bool is_main_thread() const override;
    [[nodiscard]] std::string bridge_transport_js(std::string const& webview_label) const override;

    // Refuses a label that a window or a web view already has, because the new window puts its
    // label in both maps.
    Result<> create_window(WindowDef const& def) override;
    Result<> show_window(std::string const& label) override;
    Result<> hide_window(std::string const& label) override;
    Result<> focus_window(std::string const& label) override;
    Result<> maximize_window(std::string const& label) override;
    Result<> unmaximize_window(std::string const& label) override;
    Result<> minimize_window(std::string const& label) override;
    Result<> unminimize_window(std::string const& label) override;
    // Destroys nothing: it posts a CloseRequested event, dropped if the window is gone by the time
    // it runs.
    Result<> close_window(std::string const& label) override;
    // Takes the window's child web views along with its main one, before the window itself. The
    // Destroyed event is posted, so the host hears it after this call has returned.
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
    [[nodiscard]] EngineInfo engine() const override;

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
    [[nodiscard]] Result<NativeWindow*> find_window(std::string const& label) const;
    [[nodiscard]] Result<NativeWebview*> find_webview(std::string const& label) const;
    // An empty url gives the local origin plus "/", and "/a.html" is appended to the origin;
    // anything else passes through unchanged.
    [[nodiscard]] std::string resolve_url(std::string const& url) const;
    // Hands an upload of a bridge's byte body to the web view that made it.
    void receive_body(WebKitURISchemeRequest* request);
    // Compares pointers only, and gives an empty string for a view that is not in m_webviews.
    [[nodiscard]] std::string label_of(void const* view) const;
    // Drops web views before windows, and the web context last, since the others were made with
    // it. It may run twice, from run() and from the destructor; the second pass finds nothing.
    void destroy_all();
    // The main web view of any window, for new windows to share its web process.
    [[nodiscard]] WebKitWebView* program_view() const;
    // A child web view that shares its web process by site and whose process has committed
    // a page of `url`'s site (see NativeWebview::committed_url).
    [[nodiscard]] WebKitWebView* site_process_view(std::string const& url) const;
    // Only the first call acts, by posting load_deferred() if any page waits.
    void window_shown();
    // Empties the list before loading from it, and skips labels whose web view has gone.
    void load_deferred();
    // Takes the entry out as it loads it, so a window shown early does not load again in
    // load_deferred().
    void load_if_deferred(std::string const& label);

    // Not owned; null until initialize() succeeds.
    BackendHost* m_host { nullptr };
    std::string m_local_scheme;
    std::string m_application_id;
    std::string m_local_origin;
    std::filesystem::path m_data_dir;
    std::filesystem::path m_cache_dir;
    std::optional<TestCertificate> m_test_certificate;
    MainLoop m_loop;
    PageBridge m_bridge;
    std::unique_ptr<WebContext> m_context;
    std::unique_ptr<EngineDownloads> m_engine_downloads;
    std::map<std::string, std::unique_ptr<NativeWindow>> m_windows;
    std::map<std::string, std::unique_ptr<NativeWebview>> m_webviews;
    // Never goes back to false: once a window has been shown, new hidden windows load at once even
    // if they ask to wait.
    bool m_window_shown { false };
    std::map<std::string, std::string> m_deferred_loads; // window label → address
};

} // namespace runtime::gtk
