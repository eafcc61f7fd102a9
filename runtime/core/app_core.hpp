#pragma once
// The running application behind every App handle: the backend, the registry of windows
// and web views, managed state, page listeners, the plugins and hooks. It is the backend's
// host: every BackendHost callback arrives on the main thread. The registry and listener
// tables are touched only there; managed state has a lock of its own.

#include "core/task_pool.hpp"
#include "core/worker_set.hpp"
#include "runtime/app.hpp"
#include "runtime/backend.hpp"
#include "runtime/builder.hpp"
#include "runtime/context.hpp"
#include "runtime/plugin.hpp"
#include "runtime/system.hpp"

#include <any>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace runtime {

struct Hooks {
    SetupHook setup;
    DeviceEventHook device_event;
    WindowEventHook window_event;
    InvokeHandler invoke;
    std::shared_ptr<DownloadHandler> downloads;
};

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
public:
    AppCore(Context context, std::unique_ptr<Backend> backend, std::shared_ptr<SystemServices> system,
        std::vector<std::unique_ptr<Plugin>> plugins, Hooks hooks, unsigned workers);
    ~AppCore() override;

    Result<> initialize();
    int run();

    [[nodiscard]] App handle() { return App(shared_from_this()); }
    [[nodiscard]] Backend& backend() { return *m_backend; }
    [[nodiscard]] SystemServices& system() { return *m_system; }
    [[nodiscard]] Context const& context() const { return m_context; }
    [[nodiscard]] bool on_main_thread() const { return m_backend->is_main_thread(); }

    // Runs `work` on the main thread and gives its result; inline when already there.
    template<typename R>
    Result<R> sync(std::function<Result<R>()> work);
    bool post(std::function<void()> work);
    void spawn(std::function<void()> work) { m_pool.spawn(std::move(work)); }
    void exit(int code);

    // Timers and workers, any thread.
    TimerId set_timer(std::chrono::milliseconds delay, std::function<void()> work);
    void cancel_timer(TimerId id);
    Result<> start_worker(std::function<void(std::stop_token)> work) { return m_workers.start(std::move(work)); }

    // Registry, main thread only.
    struct WebviewRecord {
        std::string window_label;
        bool is_main { false };
    };
    [[nodiscard]] bool has_window(std::string const& label) const { return m_windows.contains(label); }
    [[nodiscard]] std::optional<WebviewRecord> webview_record(std::string const& label) const;
    [[nodiscard]] std::vector<std::string> window_labels() const;
    [[nodiscard]] std::vector<std::string> webview_labels() const;
    [[nodiscard]] std::vector<std::string> webviews_of(std::string const& window_label) const;
    Result<> create_window(WindowDef def);
    Result<> add_child_webview(std::string const& window_label, ChildWebviewDef def);
    Result<> move_child_webview(std::string const& label, std::string const& window_label, ChildWebviewMove move);
    Result<> close_window(std::string const& label);
    Result<> destroy_window(std::string const& label);
    Result<> close_webview(std::string const& label);
    // A child web view's size cut to its window's content area.
    [[nodiscard]] PhysicalSize child_size(std::string const& window_label, PhysicalSize size) const;

    // Events, main thread only.
    void emit(std::string const& event, Json const& payload);
    void emit_to(std::string const& target, std::string const& event, Json const& payload);
    std::uint64_t add_listener(std::string const& webview, std::string event, std::uint64_t handler);
    void remove_listener(std::string const& webview, std::string const& event, std::uint64_t event_id);
    [[nodiscard]] bool has_listener(std::string const& webview, std::string const& event) const;

    // Managed state, any thread.
    bool manage(std::type_index type, std::any value);
    [[nodiscard]] std::any state(std::type_index type) const;

    // BackendHost.
    void on_ipc_message(std::string const& webview_label, std::string_view message, PageReply reply,
        std::optional<MessageBody> body) override;
    void on_document_committed(std::string const& webview_label, std::string const& url) override;
    void on_dom_ready(std::string const& webview_label, std::string const& url) override;
    void on_new_window_requested(std::string const& webview_label, std::string const& url) override;
    void on_window_event(std::string const& window_label, WindowEvent const& event) override;
    void on_device_event(DeviceEvent const& event) override;
    AssetResponse on_asset_request(std::string const& webview_label, std::string const& path) override;
    std::string page_script(std::string const& window_label, std::string const& webview_label) override;
    Result<std::filesystem::path> on_download_destination(EngineDownload const& download) override;
    void on_download_finished(EngineDownload const& download, Result<std::uint64_t> outcome) override;

private:
    struct ChildObservers {
        NewWindowCallback on_new_window;
        PageLoadCallback on_page_load;
    };

    struct Listener {
        std::uint64_t id;
        std::string webview;
        std::string event;
        std::uint64_t handler;
    };

    void started();
    void dispatch(Invoke call);
    // Settles call `id` of the page in `webview_label` through `reply`, or when that is empty
    // through the backend's delivery to the page.
    [[nodiscard]] Responder responder_for(std::string const& webview_label, std::uint64_t id, PageReply reply);
    [[nodiscard]] Caller caller_of(std::string const& webview_label) const;
    // `event_text` and `payload_text` are JSON texts, written once for all the listeners.
    void deliver(Listener const& listener, std::string_view event_text, std::string_view payload_text);
    void forget_webview(std::string const& label);
    void forget_window(std::string const& label);
    void window_event_to_page(std::string const& window_label, WindowEvent const& event);
    // Child web views' callbacks, run from posted work so that they may change the web view.
    void report_to_child(std::string const& label, std::function<void(ChildObservers const&)> report);
    // A live timer's work, once: it is then no longer live. Empty for any other id.
    std::function<void()> take_timer(TimerId id);
    // Drops what may hold the application, once the loop and its threads have ended.
    void release_holders();

    Context m_context;
    std::unique_ptr<Backend> m_backend;
    std::shared_ptr<SystemServices> m_system;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    Hooks m_hooks;
    TaskPool m_pool;
    WorkerSet m_workers;
    std::string m_local_origin;
    std::string m_plugin_scripts;

    std::map<std::string, std::vector<std::string>> m_windows; // label → its web views, main first
    std::map<std::string, WebviewRecord> m_webviews;
    std::map<std::string, ChildObservers> m_child_observers;
    std::vector<Listener> m_listeners;
    std::uint64_t m_next_listener { 1 };
    std::atomic<bool> m_loop_ended { false };

    std::mutex m_timer_mutex;
    std::map<TimerId, std::function<void()>> m_live_timers;
    TimerId m_next_timer { 1 };

    mutable std::mutex m_state_mutex;
    std::map<std::type_index, std::any> m_states;
};

template<typename R>
Result<R> AppCore::sync(std::function<Result<R>()> work)
{
    if (m_backend->is_main_thread())
        return work();
    // The promise travels with the posted work: if the loop ends before it runs, the work is
    // destroyed, the promise with it, and the waiting thread learns of it.
    auto promise = std::make_shared<std::promise<Result<R>>>();
    auto future = promise->get_future();
    if (m_loop_ended || !m_backend->post([promise, work = std::move(work)] { promise->set_value(work()); }))
        return fail("the application is no longer running");
    try {
        return future.get();
    } catch (std::future_error const&) {
        return fail("the application is no longer running");
    }
}

} // namespace runtime
