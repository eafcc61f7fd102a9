#include "core/app_core.hpp"

#include "core/bridge_message.hpp"
#include "core/bridge_reply.hpp"
#include "core/bridge_script.hpp"
#include "runtime/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace runtime {

namespace {

constexpr char log_target[] = "runtime";

} // namespace

AppCore::AppCore(Context context, std::unique_ptr<Backend> backend, std::shared_ptr<SystemServices> system,
    std::vector<std::unique_ptr<Plugin>> plugins, Hooks hooks, unsigned workers)
    : m_context(std::move(context))
    , m_backend(std::move(backend))
    , m_system(std::move(system))
    , m_plugins(std::move(plugins))
    , m_hooks(std::move(hooks))
    , m_pool(workers)
    , m_local_origin(m_context.local_scheme + "://localhost")
{
}

AppCore::~AppCore() = default;

Result<> AppCore::initialize()
{
    // Website data of the hosted pages (local storage, caches) persists in the program's
    // own folders; cookies do not (the engine keeps those in memory).
    auto data = m_system->known_folder(KnownFolder::AppData);
    auto cache = m_system->known_folder(KnownFolder::AppCache);
    if (data && cache)
        m_backend->set_data_folders(*data, *cache);
    m_backend->set_application_id(m_context.identifier);
    // Plugins come first: a later start hands its arguments to the running instance and
    // ends in the single-instance plugin, and must not need a display or the web engine
    // for that.
    App app = handle();
    for (auto& plugin : m_plugins) {
        auto initialized = plugin->initialize(app);
        if (!initialized)
            return fail(fmt::format("plugin {} failed to initialize: {}", plugin->name(), initialized.error()));
        auto script = plugin->page_script();
        if (!script.empty()) {
            m_plugin_scripts += script;
            m_plugin_scripts += '\n';
        }
    }
    return m_backend->initialize(*this, m_context.local_scheme);
}

int AppCore::run()
{
    int code = m_backend->run([this] { started(); });
    m_loop_ended = true;
    // Workers that wait on the main thread now learn that it is gone, so joining ends.
    m_workers.stop_and_join();
    // Tasks still queued run to their end and learn the same.
    m_pool.stop_and_join();
    release_holders();
    return code;
}

void AppCore::release_holders()
{
    // States, hooks and callbacks may hold the application itself; nothing runs them once
    // the loop and its threads have ended, and kept here they would keep it for ever.
    std::map<std::type_index, std::any> states;
    {
        std::lock_guard lock(m_state_mutex);
        states.swap(m_states);
    }
    std::map<TimerId, std::function<void()>> timers;
    {
        std::lock_guard lock(m_timer_mutex);
        timers.swap(m_live_timers);
    }
    auto hooks = std::exchange(m_hooks, Hooks {});
    auto observers = std::exchange(m_child_observers, {});
    m_listeners.clear();
    // All of it goes here, outside the locks: a destructor may ask for a state or a timer.
}

void AppCore::started()
{
    App app = handle();
    for (auto const& def : m_context.windows) {
        auto created = create_window(def);
        if (!created) {
            std::fprintf(stderr, "Failed to setup app: %s\n", created.error().c_str());
            m_backend->quit(1);
            return;
        }
    }
    for (auto& plugin : m_plugins)
        plugin->on_started(app);
    if (m_hooks.setup) {
        auto ready = m_hooks.setup(app);
        if (!ready) {
            std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
            m_backend->quit(1);
        }
    }
}

bool AppCore::post(std::function<void()> work)
{
    if (m_loop_ended)
        return false;
    return m_backend->post(std::move(work));
}

void AppCore::exit(int code)
{
    m_backend->quit(code);
}

TimerId AppCore::set_timer(std::chrono::milliseconds delay, std::function<void()> work)
{
    TimerId id = 0;
    {
        std::lock_guard lock(m_timer_mutex);
        id = m_next_timer++;
        m_live_timers.emplace(id, std::move(work));
    }
    // The work stays here: what the backend keeps of a timer does not keep the application.
    std::weak_ptr<AppCore> weak = weak_from_this();
    bool posted = !m_loop_ended && m_backend->post_after(delay, [weak, id] {
        if (auto core = weak.lock())
            if (auto work = core->take_timer(id))
                work();
    });
    if (!posted) {
        take_timer(id);
        return 0;
    }
    return id;
}

void AppCore::cancel_timer(TimerId id)
{
    take_timer(id);
}

std::function<void()> AppCore::take_timer(TimerId id)
{
    std::lock_guard lock(m_timer_mutex);
    auto timer = m_live_timers.extract(id);
    return timer ? std::move(timer.mapped()) : std::function<void()>();
}

std::optional<AppCore::WebviewRecord> AppCore::webview_record(std::string const& label) const
{
    auto it = m_webviews.find(label);
    if (it == m_webviews.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> AppCore::window_labels() const
{
    std::vector<std::string> labels;
    for (auto const& [label, webviews] : m_windows)
        labels.push_back(label);
    return labels;
}

std::vector<std::string> AppCore::webview_labels() const
{
    std::vector<std::string> labels;
    for (auto const& [window, webviews] : m_windows)
        labels.insert(labels.end(), webviews.begin(), webviews.end());
    return labels;
}

std::vector<std::string> AppCore::webviews_of(std::string const& window_label) const
{
    auto it = m_windows.find(window_label);
    if (it == m_windows.end())
        return {};
    return it->second;
}

Result<> AppCore::create_window(WindowDef def)
{
    if (def.label.empty())
        return fail("a window needs a label");
    if (m_windows.contains(def.label) || m_webviews.contains(def.label))
        return fail(fmt::format("a window or web view with the label `{}` already exists", def.label));
    if (!def.icon)
        def.icon = m_context.default_icon;
    if (def.icon && !def.icon->is_complete())
        return fail(fmt::format("the icon of the window `{}` does not hold {} by {} pixels", def.label, def.icon->width,
            def.icon->height));
    TRY_VOID(m_backend->create_window(def));
    m_windows[def.label] = { def.label };
    m_webviews[def.label] = WebviewRecord { def.label, true };
    if (m_hooks.window_event)
        m_hooks.window_event(Window(handle(), def.label), WindowEvent { .kind = WindowEventKind::Created });
    return {};
}

Result<> AppCore::add_child_webview(std::string const& window_label, ChildWebviewDef def)
{
    auto window = m_windows.find(window_label);
    if (window == m_windows.end())
        return fail("window not found: " + window_label);
    if (def.label.empty())
        return fail("a web view needs a label");
    if (m_webviews.contains(def.label) || m_windows.contains(def.label))
        return fail(fmt::format("a webview with label `{}` already exists", def.label));
    auto label = def.label;
    def.size = child_size(window_label, def.size);
    // Any JSON number may come as a position; beyond this the backends' pixel types overflow.
    constexpr double reach = 100000;
    def.position = LogicalPosition { std::clamp(def.position.x, -reach, reach), std::clamp(def.position.y, -reach, reach) };
    // Registered first: the backend may report the first navigation before it returns.
    window->second.push_back(label);
    m_webviews[label] = WebviewRecord { window_label, false };
    m_child_observers[label] = ChildObservers { std::move(def.on_new_window), std::move(def.on_page_load) };
    auto created = m_backend->create_child_webview(window_label, std::move(def));
    if (!created) {
        forget_webview(label);
        return created;
    }
    return {};
}

Result<> AppCore::move_child_webview(std::string const& label, std::string const& window_label, ChildWebviewMove move)
{
    auto record = webview_record(label);
    if (!record)
        return fail("webview not found: " + label);
    if (record->is_main)
        return fail("a window's main web view stays in its window: " + label);
    if (!m_windows.contains(window_label))
        return fail("window not found: " + window_label);
    auto const new_label = move.label;
    if (new_label.empty())
        return fail("a web view needs a label");
    if (new_label != label && (m_webviews.contains(new_label) || m_windows.contains(new_label)))
        return fail(fmt::format("a webview with label `{}` already exists", new_label));

    // Registered under the new label before the backend moves it, as a new child web view
    // is: the backend builds the page script of the label's next documents from the record.
    auto old_observers = m_child_observers[label];
    auto unregister = [this](std::string const& gone) {
        if (auto record = m_webviews.find(gone); record != m_webviews.end()) {
            std::erase(m_windows[record->second.window_label], gone);
            m_webviews.erase(record);
        }
        m_child_observers.erase(gone);
    };
    unregister(label);
    m_windows[window_label].push_back(new_label);
    m_webviews[new_label] = WebviewRecord { window_label, false };
    m_child_observers[new_label] = ChildObservers { std::move(move.on_new_window), std::move(move.on_page_load) };
    if (auto moved = m_backend->move_child_webview(label, window_label, std::move(move)); !moved) {
        unregister(new_label);
        m_windows[record->window_label].push_back(label);
        m_webviews[label] = *record;
        m_child_observers[label] = std::move(old_observers);
        return moved;
    }
    // The page's listeners belong to its document, which goes along.
    for (auto& listener : m_listeners)
        if (listener.webview == label)
            listener.webview = new_label;
    if (auto size = m_backend->webview_size(new_label)) {
        auto cut = child_size(window_label, *size);
        if (cut.width != size->width || cut.height != size->height)
            // Only a cut to fit; the move itself has happened.
            (void)m_backend->set_webview_size(new_label, cut);
    }
    return {};
}

PhysicalSize AppCore::child_size(std::string const& window_label, PhysicalSize size) const
{
    // Nothing of a child web view shows beyond its window, and an absurd size would only cost
    // the engine memory for pixels nobody sees.
    auto area = m_backend->inner_size(window_label);
    if (!area)
        return size;
    return PhysicalSize { std::min(size.width, area->width), std::min(size.height, area->height) };
}

Result<> AppCore::close_window(std::string const& label)
{
    if (!m_windows.contains(label))
        return fail("window not found: " + label);
    return m_backend->close_window(label);
}

Result<> AppCore::destroy_window(std::string const& label)
{
    if (!m_windows.contains(label))
        return fail("window not found: " + label);
    return m_backend->destroy_window(label);
}

Result<> AppCore::close_webview(std::string const& label)
{
    auto record = webview_record(label);
    if (!record)
        return fail("webview not found: " + label);
    if (record->is_main)
        return destroy_window(label);
    TRY_VOID(m_backend->close_webview(label));
    forget_webview(label);
    return {};
}

void AppCore::forget_webview(std::string const& label)
{
    auto record = m_webviews.find(label);
    if (record == m_webviews.end())
        return;
    auto window = m_windows.find(record->second.window_label);
    if (window != m_windows.end())
        std::erase(window->second, label);
    m_webviews.erase(record);
    m_child_observers.erase(label);
    std::erase_if(m_listeners, [&](Listener const& l) { return l.webview == label; });
}

void AppCore::forget_window(std::string const& label)
{
    auto window = m_windows.find(label);
    if (window == m_windows.end())
        return;
    auto webviews = window->second;
    for (auto const& webview : webviews)
        forget_webview(webview);
    m_windows.erase(label);
}

// Events.

void AppCore::deliver(Listener const& listener, std::string_view event_text, std::string_view payload_text)
{
    // The message's fields in the order the bridge's other messages have them; the payload's
    // text goes in as it is.
    auto message = fmt::format(R"({{"kind":"event","handler":{},"event":{},"id":{},"payload":{}}})", listener.handler,
        event_text, listener.id, payload_text);
    auto delivered = m_backend->deliver_to_page(listener.webview, message);
    if (!delivered)
        log::debug(log_target, fmt::format("event {} not delivered to {}: {}", event_text, listener.webview, delivered.error()));
}

void AppCore::emit(std::string const& event, Json const& payload)
{
    // A copy: a page may unlisten while we deliver.
    auto listeners = m_listeners;
    std::optional<std::pair<std::string, std::string>> texts;
    for (auto const& listener : listeners) {
        if (listener.event != event)
            continue;
        if (!texts)
            texts.emplace(to_json_text(Json(event)), to_json_text(payload));
        deliver(listener, texts->first, texts->second);
    }
}

void AppCore::emit_to(std::string const& target, std::string const& event, Json const& payload)
{
    auto listeners = m_listeners;
    std::optional<std::pair<std::string, std::string>> texts;
    for (auto const& listener : listeners) {
        if (listener.event != event || listener.webview != target)
            continue;
        if (!texts)
            texts.emplace(to_json_text(Json(event)), to_json_text(payload));
        deliver(listener, texts->first, texts->second);
    }
}

std::uint64_t AppCore::add_listener(std::string const& webview, std::string event, std::uint64_t handler)
{
    auto id = m_next_listener++;
    m_listeners.push_back(Listener { id, webview, std::move(event), handler });
    return id;
}

void AppCore::remove_listener(std::string const& webview, std::string const& event, std::uint64_t event_id)
{
    std::erase_if(m_listeners, [&](Listener const& l) { return l.webview == webview && l.event == event && l.id == event_id; });
}

bool AppCore::has_listener(std::string const& webview, std::string const& event) const
{
    return std::any_of(m_listeners.begin(), m_listeners.end(),
        [&](Listener const& l) { return l.webview == webview && l.event == event; });
}

// Managed state.

bool AppCore::manage(std::type_index type, std::any value)
{
    std::lock_guard lock(m_state_mutex);
    return m_states.emplace(type, std::move(value)).second;
}

std::any AppCore::state(std::type_index type) const
{
    std::lock_guard lock(m_state_mutex);
    auto it = m_states.find(type);
    if (it == m_states.end())
        return {};
    return it->second;
}

// Calls from pages.

Caller AppCore::caller_of(std::string const& webview_label) const
{
    Caller caller;
    caller.webview_label = webview_label;
    if (auto record = webview_record(webview_label)) {
        caller.window_label = record->window_label;
        caller.is_main_webview = record->is_main;
    }
    if (auto url = m_backend->url(webview_label))
        caller.url = *url;
    // Local only for an address on the app-local origin itself, not one that merely
    // begins with its text ("app://localhost.evil/"), and only in a window's main web view:
    // a child web view holds hosted pages, even when one navigates to an app-local address.
    auto const& origin = m_local_origin;
    bool local = caller.url.size() >= origin.size() && caller.url.compare(0, origin.size(), origin) == 0
        && (caller.url.size() == origin.size() || caller.url[origin.size()] == '/' || caller.url[origin.size()] == '?'
            || caller.url[origin.size()] == '#');
    caller.origin = local && caller.is_main_webview ? OriginKind::Local : OriginKind::Remote;
    return caller;
}

Responder AppCore::responder_for(std::string const& webview_label, std::uint64_t id, PageReply reply)
{
    std::weak_ptr<AppCore> weak = weak_from_this();
    return Responder([weak, webview_label, id, reply = std::move(reply)](bool ok, Json value) mutable {
        auto core = weak.lock();
        if (!core)
            return;
        // Written once, off the main thread when the command ran on a task; the transport
        // takes the text as it is.
        auto text = reply_text(id, ok, value);
        auto send = [weak, webview_label, text = std::move(text), reply = std::move(reply)] {
            auto core = weak.lock();
            if (!core || !core->m_webviews.contains(webview_label))
                return;
            if (reply)
                reply(text);
            else
                // A page that went meanwhile has no one left to answer.
                (void)core->m_backend->deliver_to_page(webview_label, text);
        };
        if (core->on_main_thread())
            send();
        else
            core->post(std::move(send));
    });
}

void AppCore::on_ipc_message(std::string const& webview_label, std::string_view message, PageReply reply,
    std::optional<MessageBody> body)
{
    // Messages from web views we don't know (closed meanwhile) are dropped.
    if (!m_webviews.contains(webview_label))
        return;
    auto read = read_bridge_message(message, std::move(body));
    if (auto* unreadable = std::get_if<UnreadableMessage>(&read)) {
        // Threat: any page can post any text. A call whose id can be read is answered, so
        // that the page does not wait for ever; the rest is dropped.
        if (unreadable->id)
            responder_for(webview_label, *unreadable->id, std::move(reply)).reject(unreadable->reason);
        else
            log::debug(log_target, fmt::format("malformed bridge message from {}: {}", webview_label, unreadable->reason));
        return;
    }
    auto& bridge_call = std::get<BridgeCall>(read);
    Invoke call;
    call.command = std::move(bridge_call.command);
    call.payload = std::move(bridge_call.payload);
    call.repeated = std::move(bridge_call.repeated);
    call.caller = caller_of(webview_label);
    call.responder = responder_for(webview_label, bridge_call.id, std::move(reply));
    dispatch(std::move(call));
}

void AppCore::dispatch(Invoke call)
{
    App app = handle();
    std::string const name = call.command;
    try {
        constexpr std::string_view prefix = "plugin:";
        if (name.starts_with(prefix)) {
            if (m_context.acl) {
                auto admitted = m_context.acl->judge(name, call.caller);
                if (!admitted) {
                    call.responder.reject("Command " + name + " not allowed by ACL");
                    return;
                }
                call.grant = std::make_shared<AclGrant const>(m_context.acl, std::move(*admitted));
            }
            auto rest = std::string_view(name).substr(prefix.size());
            auto bar = rest.find('|');
            auto plugin_name = rest.substr(0, bar);
            auto command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
            auto plugin = std::find_if(m_plugins.begin(), m_plugins.end(), [&](auto const& p) { return p->name() == plugin_name; });
            if (plugin == m_plugins.end()) {
                call.responder.reject(fmt::format("plugin {} not found", plugin_name));
                return;
            }
            Responder responder = call.responder;
            if (!(*plugin)->handle(app, command, call))
                responder.reject(fmt::format("Command {} not found", command));
            return;
        }
        Responder responder = call.responder;
        if (!m_hooks.invoke || !m_hooks.invoke(app, call))
            responder.reject("Command " + name + " not found");
    } catch (std::exception const& error) {
        call.responder.reject(fmt::format("command {} failed: {}", name, error.what()));
    }
}

void AppCore::on_document_committed(std::string const& webview_label, std::string const& url)
{
    // The old document's listeners went with it.
    std::erase_if(m_listeners, [&](Listener const& l) { return l.webview == webview_label; });
    report_to_child(webview_label, [event = PageLoadEvent { PageLoadKind::Committed, url }](ChildObservers const& child) {
        if (child.on_page_load)
            child.on_page_load(event);
    });
}

void AppCore::on_dom_ready(std::string const& webview_label, std::string const& url)
{
    report_to_child(webview_label, [event = PageLoadEvent { PageLoadKind::DomReady, url }](ChildObservers const& child) {
        if (child.on_page_load)
            child.on_page_load(event);
    });
}

void AppCore::on_new_window_requested(std::string const& webview_label, std::string const& url)
{
    if (!m_child_observers.contains(webview_label)) {
        log::debug(log_target, fmt::format("{} asked for a new window; none is opened", webview_label));
        return;
    }
    report_to_child(webview_label, [url](ChildObservers const& child) {
        if (child.on_new_window)
            child.on_new_window(url);
    });
}

void AppCore::report_to_child(std::string const& label, std::function<void(ChildObservers const&)> report)
{
    if (!m_child_observers.contains(label))
        return;
    // Posted: the engine reports from inside its own signal, where closing the web view
    // would pull it out from under the engine.
    std::weak_ptr<AppCore> weak = weak_from_this();
    post([weak, label, report = std::move(report)] {
        auto core = weak.lock();
        if (!core)
            return;
        auto child = core->m_child_observers.find(label);
        if (child == core->m_child_observers.end())
            return;
        auto observers = child->second; // a copy: the callback may close the web view
        try {
            report(observers);
        } catch (std::exception const& error) {
            log::error(log_target, fmt::format("a callback of {} failed: {}", label, error.what()));
        }
    });
}

void AppCore::window_event_to_page(std::string const& window_label, WindowEvent const& event)
{
    Json payload = nullptr;
    switch (event.kind) {
    case WindowEventKind::Resized:
        payload = { { "width", event.size.width }, { "height", event.size.height } };
        break;
    case WindowEventKind::Moved:
        payload = { { "x", event.position.x }, { "y", event.position.y } };
        break;
    case WindowEventKind::ScaleFactorChanged:
        payload = { { "scaleFactor", event.scale_factor }, { "size", { { "width", event.size.width }, { "height", event.size.height } } } };
        break;
    case WindowEventKind::DragEnter:
    case WindowEventKind::DragDrop:
        payload = { { "paths", event.paths }, { "position", { { "x", event.position.x }, { "y", event.position.y } } } };
        break;
    case WindowEventKind::DragOver:
        payload = { { "position", { { "x", event.position.x }, { "y", event.position.y } } } };
        break;
    default:
        break;
    }
    emit_to(window_label, std::string("velk://") + window_event_name(event.kind), payload);
}

void AppCore::on_window_event(std::string const& window_label, WindowEvent const& event)
{
    if (event.kind == WindowEventKind::Created)
        return; // reported by create_window itself
    if (event.kind == WindowEventKind::Destroyed) {
        if (!m_windows.contains(window_label))
            return;
        forget_window(window_label);
        if (m_hooks.window_event)
            m_hooks.window_event(Window(handle(), window_label), event);
        return;
    }
    if (!m_windows.contains(window_label))
        return;
    if (m_hooks.window_event)
        m_hooks.window_event(Window(handle(), window_label), event);
    if (event.kind == WindowEventKind::CloseRequested) {
        // A page that listens for the request decides itself whether to close.
        if (has_listener(window_label, "velk://close-requested"))
            window_event_to_page(window_label, event);
        else
            // A window that is gone already needs no closing.
            (void)m_backend->destroy_window(window_label);
        return;
    }
    window_event_to_page(window_label, event);
}

void AppCore::on_device_event(DeviceEvent const& event)
{
    if (m_hooks.device_event)
        m_hooks.device_event(handle(), event);
}

AssetResponse AppCore::on_asset_request(std::string const&, std::string const& path)
{
    if (!m_context.assets)
        return AssetResponse { .status = 404, .content_type = "text/plain", .headers = {}, .body = "not found" };
    try {
        return m_context.assets(path);
    } catch (std::exception const& error) {
        return AssetResponse { .status = 500, .content_type = "text/plain", .headers = {}, .body = error.what() };
    }
}

std::string AppCore::page_script(std::string const& window_label, std::string const& webview_label)
{
    auto script = bridge_script(m_backend->bridge_transport_js(webview_label), window_label, webview_label);
    // The plugins' page scripts serve the program's own pages. Child web views (registered
    // before the backend builds them; a window's main web view only after) show pages of
    // other origins, which get the bridge alone.
    auto record = webview_record(webview_label);
    if (!record || record->is_main)
        script += m_plugin_scripts;
    return script;
}

Result<std::filesystem::path> AppCore::on_download_destination(EngineDownload const& download)
{
    // Without a handler nothing decides where the file goes, so it goes nowhere rather than
    // wherever the engine would put it.
    if (!m_hooks.downloads)
        return fail(std::string("the program takes no downloads of the engine"));
    try {
        return m_hooks.downloads->destination(handle(), download);
    } catch (std::exception const& error) {
        return fail(fmt::format("the download handler failed: {}", error.what()));
    }
}

void AppCore::on_download_finished(EngineDownload const& download, Result<std::uint64_t> outcome)
{
    if (!m_hooks.downloads)
        return;
    try {
        m_hooks.downloads->finished(handle(), download, std::move(outcome));
    } catch (std::exception const& error) {
        log::error(log_target, fmt::format("the download handler failed: {}", error.what()));
    }
}

} // namespace runtime
