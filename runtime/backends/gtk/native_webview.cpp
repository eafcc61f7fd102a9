#include "native_webview.hpp"

#include "file_uris.hpp"
#include "page_bridge.hpp"
#include "page_reply.hpp"
#include "runtime/log.hpp"
#include "web_context.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <exception>
#include <utility>

namespace runtime::gtk {

namespace {

constexpr char log_target[] = "runtime::gtk";
constexpr char uri_list_target[] = "text/uri-list";

// The UTF-8 bytes of a script string, which may hold U+0000.
class ScriptText {
public:
    explicit ScriptText(JSCValue* text)
        : m_bytes(jsc_value_to_string_as_bytes(text))
    {
    }
    ~ScriptText() { g_bytes_unref(m_bytes); }
    ScriptText(ScriptText const&) = delete;
    ScriptText& operator=(ScriptText const&) = delete;

    [[nodiscard]] std::string_view view() const
    {
        gsize size = 0;
        auto const* data = static_cast<char const*>(g_bytes_get_data(m_bytes, &size));
        return { data ? data : "", size };
    }

private:
    GBytes* m_bytes;
};

GObjectPtr<WebKitSettings> make_settings(std::string const& user_agent, bool child)
{
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    // There is no GPU under Xvfb or in most virtual machines; software rendering without
    // the compositing path is the one mode that works everywhere.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    if (!user_agent.empty())
        webkit_settings_set_user_agent(settings.get(), user_agent.c_str());
    // Pages of other origins never take the screen; the program decides about its windows.
    if (child)
        webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
    return settings;
}

} // namespace

NativeWebview::NativeWebview(WebContext& context, PageBridge const& bridge, BackendHost& host, WebviewOptions options, WebviewHooks hooks)
    : m_host(host)
    , m_options(std::move(options))
    , m_hooks(std::move(hooks))
    , m_call_token(bridge.call_token(m_options.label))
    , m_content(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new()))
{
    if (!bridge.install(m_content.get(), m_bodies.secret()))
        log::error(log_target, fmt::format("the bridge could not be installed in {}", m_options.label));
    // Threat: a page that starts before the bridge and replaces what the bridge relies on.
    // The script runs at document start in the top frame only, ahead of every page script.
    m_page_script = add_page_script(m_content.get(), m_host.page_script(m_options.window_label, m_options.label));
    set_document_script(m_options.document_script);

    auto settings = make_settings(m_options.user_agent, m_options.child);
    // A related view brings its web context (the same one) and its web process.
    m_view = GObjectPtr<WebKitWebView>::sink(WEBKIT_WEB_VIEW(m_options.related
            ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", m_options.related, "user-content-manager", m_content.get(),
                  "settings", settings.get(), nullptr)
            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", m_content.get(),
                  "settings", settings.get(), nullptr)));

    connect_bridge_messages(bridge);
    connect_page_reports(bridge);
    if (m_options.child)
        connect_child_guards();
    m_connections.push_back(SignalConnection::connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
        m_view.get(), "web-process-terminated", [this](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
            m_committed_url.clear();
            log::error(log_target, fmt::format("the web process of {} ended (reason {})", m_options.label, static_cast<int>(reason)));
        }));
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkEventButton*)>(
        m_view.get(), "button-press-event", [this](GtkWidget*, GdkEventButton* event) -> gboolean {
            if (m_hooks.button_pressed)
                m_hooks.button_pressed(*event);
            return FALSE; // the page still gets the press
        }));
    if (m_hooks.file_drag)
        connect_file_drops();
}

NativeWebview::~NativeWebview()
{
    m_connections.clear();
    if (m_leave_source != 0)
        g_source_remove(m_leave_source);
    if (m_view) {
        webkit_web_view_stop_loading(m_view.get());
        gtk_widget_destroy(widget());
    }
}

void NativeWebview::load(std::string const& url)
{
    webkit_web_view_load_uri(m_view.get(), url.c_str());
}

void NativeWebview::evaluate(std::string const& script)
{
    if (m_load_under_way) {
        m_scripts_for_next_document.push_back(script);
        return;
    }
    webkit_web_view_evaluate_javascript(m_view.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
        nullptr, nullptr, nullptr);
}

void NativeWebview::run_waiting_scripts()
{
    m_load_under_way = false;
    for (auto const& script : std::exchange(m_scripts_for_next_document, {}))
        evaluate(script);
}

void NativeWebview::evaluate_for_result(std::string const& script, std::function<void(Result<Json>)> done)
{
    using Done = std::function<void(Result<Json>)>;
    auto* pending = new Done(std::move(done));
    webkit_web_view_evaluate_javascript(m_view.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                std::string cause = error ? error->message : "the script gave no value";
                g_clear_error(&error);
                (*done)(fail(cause));
                return;
            }
            Json parsed;
            if (!jsc_value_is_undefined(value)) {
                if (gchar* text = jsc_value_to_json(value, 0)) {
                    auto read = parse_json(text);
                    g_free(text);
                    if (read)
                        parsed = std::move(*read);
                }
            }
            g_object_unref(value);
            (*done)(std::move(parsed));
        },
        pending);
}

void NativeWebview::deliver(std::string const& message)
{
    // One function body for every message, the message its argument: the engine compiles the
    // body once, and the text is read as JSON, never as script. The page's own world.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "m", g_variant_new_string(message.c_str()));
    // The engine reads the arguments but does not take their floating reference: held here
    // and let go after the call, or every message ever delivered would stay in memory.
    GVariant* held = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(
        m_view.get(), PageBridge::receive_function, -1, held, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(held);
}

std::string NativeWebview::url() const
{
    auto const* uri = webkit_web_view_get_uri(m_view.get());
    return uri ? uri : "";
}

void NativeWebview::set_zoom(double factor)
{
    webkit_web_view_set_zoom_level(m_view.get(), factor);
}

double NativeWebview::zoom() const
{
    return webkit_web_view_get_zoom_level(m_view.get());
}

void NativeWebview::set_document_script(std::string const& script)
{
    if (m_document_script) {
        webkit_user_content_manager_remove_script(m_content.get(), m_document_script.get());
        m_document_script.reset();
    }
    // Threat: whatever this script says runs with the page's rights in every document; only
    // the program's own scripts, filled with checked values, come here.
    if (!script.empty())
        m_document_script = add_page_script(m_content.get(), script);
}

void NativeWebview::relabel(std::string label, std::string window_label, NavigationCallback on_navigation,
    std::string const& document_script, WebviewHooks hooks)
{
    m_options.label = std::move(label);
    m_options.window_label = std::move(window_label);
    m_options.on_navigation = std::move(on_navigation);
    m_hooks = std::move(hooks);
    // Both scripts go in again, the bridge first, so that the document script still finds
    // the bridge in place as it starts.
    set_document_script({});
    if (m_page_script)
        webkit_user_content_manager_remove_script(m_content.get(), m_page_script.get());
    m_page_script = add_page_script(m_content.get(), m_host.page_script(m_options.window_label, m_options.label));
    set_document_script(document_script);
}

void NativeWebview::go_back()
{
    webkit_web_view_go_back(m_view.get());
}

void NativeWebview::go_forward()
{
    webkit_web_view_go_forward(m_view.get());
}

void NativeWebview::reload()
{
    // The engine's reload, not the page's: it starts a web process again for a view whose
    // process ended.
    webkit_web_view_reload(m_view.get());
}

void NativeWebview::connect_bridge_messages(PageBridge const& bridge)
{
    auto calls = "script-message-with-reply-received::" + bridge.call_handler();
    m_connections.push_back(SignalConnection::connect<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
        m_content.get(), calls.c_str(), [this](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) -> gboolean {
            // Anything else is not the bridge's: the engine answers it with nothing.
            return jsc_value_is_string(value) && take_call(value, reply);
        }));
    auto relayed = "script-message-with-reply-received::" + bridge.message_handler();
    m_connections.push_back(SignalConnection::connect<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
        m_content.get(), relayed.c_str(), [this](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) -> gboolean {
            // {m: text, k: key} for a message whose byte body comes beside it; {k, d} for the
            // body itself as base64, when its upload failed; a text for a message whose body
            // did not come into our world.
            if (jsc_value_is_string(value)) {
                take_message(value, std::nullopt, reply);
                return TRUE;
            }
            if (!jsc_value_is_object(value))
                return FALSE;
            auto key = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "k"));
            if (!key || !jsc_value_is_string(key.get()))
                return FALSE;
            gchar* key_text = jsc_value_to_string(key.get());
            std::string name = key_text ? key_text : "";
            g_free(key_text);
            auto text = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "m"));
            if (text && jsc_value_is_string(text.get())) {
                take_message(text.get(), std::move(name), reply);
                return TRUE;
            }
            auto inline_body = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "d"));
            if (!inline_body || !jsc_value_is_string(inline_body.get()))
                return FALSE;
            // Last: handing on what waited for it may close this web view.
            m_bodies.hold(name, decode_inline_body(inline_body.get()), false);
            return FALSE;
        }));
}

bool NativeWebview::take_call(JSCValue* text, WebKitScriptMessageReply* reply)
{
    ScriptText const message(text);
    bool const ours = begins_with_token(message.view(), m_call_token);
    if (ours)
        hand_on(message.view().substr(m_call_token.size()), std::nullopt, page_reply(reply));
    else
        log::debug(log_target, fmt::format("a message to {} without its call token was dropped (from a frame inside the page?)",
            m_options.label));
    return ours;
}

void NativeWebview::take_message(JSCValue* text, std::optional<std::string> key, WebKitScriptMessageReply* reply)
{
    hand_on(ScriptText(text).view(), std::move(key), page_reply(reply));
}

void NativeWebview::hand_on(std::string_view message, std::optional<std::string> key, PageReply answer)
{
    if (!key && m_bodies.idle()) {
        m_host.on_ipc_message(m_options.label, message, std::move(answer), std::nullopt);
        return;
    }
    // Behind a call whose body has not come: it waits its turn.
    m_bodies.post(std::move(key),
        [this, message = std::string(message), answer = std::move(answer)](std::optional<MessageBody> body) mutable {
            m_host.on_ipc_message(m_options.label, message, std::move(answer), std::move(body));
        });
}

MessageBody NativeWebview::decode_inline_body(JSCValue* base64)
{
    gchar* text = jsc_value_to_string(base64);
    gsize size = 0;
    guchar* decoded = g_base64_decode(text, &size);
    g_free(text);
    Bytes body(decoded, decoded + size);
    g_free(decoded);
    return body;
}

void NativeWebview::receive_body(WebKitURISchemeRequest* request)
{
    auto answer = [request](guint status, std::string const& reason) {
        auto* bytes = g_bytes_new(reason.data(), reason.size());
        auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(reason.size())));
        webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
        // The relay reads the answer from the page's origin.
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        auto* request_headers = webkit_uri_scheme_request_get_http_headers(request);
        auto const* origin = request_headers ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin ? origin : "*");
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    };
    auto const* method = webkit_uri_scheme_request_get_http_method(request);
    auto const* path = webkit_uri_scheme_request_get_path(request);
    // Threat: any frame can send here. Nothing of the request is read, its body least of
    // all, before its address shows it to be the bridge's.
    auto admitted = m_bodies.admit(path ? path : "");
    if (!admitted) {
        auto refusal = std::move(admitted.error());
        if (!refusal.refused)
            log::debug(log_target, fmt::format("an upload to {} was refused: {}", m_options.label, refusal.reason));
        answer(refusal.refused ? 409 : 403, refusal.reason);
        // Last, here and below: handing on the calls that waited for the body may close
        // this web view.
        if (refusal.refused)
            m_bodies.hold(refusal.key, fail(refusal.reason));
        return;
    }
    if (!method || std::string_view(method) != "POST") {
        answer(405, "the byte body was not posted");
        m_bodies.hold(admitted->key, fail("the byte body was not posted"));
        return;
    }
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    Bytes body(admitted->size);
    gsize read = 0;
    GError* error = nullptr;
    bool whole = !stream || g_input_stream_read_all(stream.get(), body.data(), body.size(), &read, nullptr, &error);
    std::uint8_t more = 0;
    gsize beyond = 0;
    if (whole && stream && read == body.size())
        whole = g_input_stream_read_all(stream.get(), &more, 1, &beyond, nullptr, &error);
    std::optional<std::string> fault;
    if (!whole)
        fault = fmt::format("the byte body could not be read: {}", error ? error->message : "unknown error");
    else if (beyond != 0)
        fault = fmt::format("the byte body has more than the {} bytes its address announces", body.size());
    else if ((stream ? read : 0) != body.size())
        fault = fmt::format("the byte body has {} bytes, not the {} its address announces", stream ? read : 0, body.size());
    g_clear_error(&error);
    answer(fault ? 400 : 200, fault.value_or(""));
    m_bodies.hold(admitted->key, fault ? MessageBody(fail(*fault)) : MessageBody(std::move(body)));
}

void NativeWebview::connect_page_reports(PageBridge const& bridge)
{
    auto detailed = "script-message-received::" + bridge.page_handler();
    m_connections.push_back(SignalConnection::connect<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
        m_content.get(), detailed.c_str(), [this](WebKitUserContentManager*, WebKitJavascriptResult*) {
            m_host.on_dom_ready(m_options.label, url());
        }));
    m_connections.push_back(SignalConnection::connect<void(WebKitWebView*, WebKitLoadEvent)>(
        m_view.get(), "load-changed", [this](WebKitWebView*, WebKitLoadEvent event) {
            if (event == WEBKIT_LOAD_STARTED) {
                m_refused_uri.clear();
                m_load_under_way = true;
            } else if (event == WEBKIT_LOAD_COMMITTED) {
                // The old document's calls went with it, and the bodies they sent.
                m_bodies.clear();
                m_committed_url = url();
                run_waiting_scripts();
                // Last: what hears of the document may close this web view.
                m_host.on_document_committed(m_options.label, url());
            } else if (event == WEBKIT_LOAD_REDIRECTED)
                stop_if_refused(url());
            else if (event == WEBKIT_LOAD_FINISHED)
                run_waiting_scripts(); // a load that failed or was stopped before its commit
        }));
    if (m_options.on_navigation)
        connect_top_frame_guard();
    m_connections.push_back(SignalConnection::connect<GtkWidget*(WebKitWebView*, WebKitNavigationAction*)>(
        m_view.get(), "create", [this](WebKitWebView*, WebKitNavigationAction* action) -> GtkWidget* {
            auto const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            m_host.on_new_window_requested(m_options.label, uri && *uri ? uri : "about:blank");
            return nullptr; // no window of the engine's making
        }));
}

void NativeWebview::connect_child_guards()
{
    m_connections.push_back(SignalConnection::connect<gboolean(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*)>(
        m_view.get(), "context-menu", [](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*) -> gboolean {
            return TRUE; // the engine's menu (reload, back, inspect) is not the hosted page's
        }));
    m_connections.push_back(SignalConnection::connect<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
        m_view.get(), "permission-request", [](WebKitWebView*, WebKitPermissionRequest* request) -> gboolean {
            webkit_permission_request_deny(request);
            return TRUE;
        }));
}

void NativeWebview::connect_top_frame_guard()
{
    // The main resource's load starting is the first moment WebKitGTK 2.50 tells a top-level
    // navigation from a frame's: decide-policy sees both alike (is_for_main_frame comes with
    // 2.52; with it the decision can move before the request leaves).
    m_connections.push_back(SignalConnection::connect<void(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*)>(
        m_view.get(), "resource-load-started", [this](WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request) {
            if (resource == webkit_web_view_get_main_resource(view))
                stop_if_refused(webkit_uri_request_get_uri(request));
        }));
    // A busy main thread hears of the load only after the engine has gone on. An answer
    // that arrived meanwhile still waits for the main thread, which has stopped the load by
    // then; but a load that failed meanwhile (a host that does not resolve fails at once)
    // would put the engine's error page, at the refused address, in place of the current
    // document.
    m_connections.push_back(SignalConnection::connect<gboolean(WebKitWebView*, WebKitLoadEvent, gchar const*, GError*)>(
        m_view.get(), "load-failed", [this](WebKitWebView*, WebKitLoadEvent, gchar const* failing_uri, GError*) -> gboolean {
            return failing_uri && !m_refused_uri.empty() && m_refused_uri == failing_uri;
        }));
}

void NativeWebview::stop_if_refused(std::string const& uri)
{
    if (!m_options.on_navigation || m_options.on_navigation(uri) == NavigationDecision::Allow)
        return;
    m_refused_uri = uri;
    // Stopped now, inside the engine's report: when the answer has not arrived yet, nothing
    // of the new page commits and the current document stays.
    webkit_web_view_stop_loading(m_view.get());
}

bool NativeWebview::may_carry_files(GdkDragContext* context)
{
    // A drag that starts in the program (inside a page, a tab dragged between windows) is
    // never the desktop's files.
    if (gtk_drag_get_source_widget(context))
        return false;
    auto const uri_list = gdk_atom_intern_static_string(uri_list_target);
    for (auto* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list)
            return true;
    return false;
}

PhysicalPosition NativeWebview::window_position(int x, int y) const
{
    int wx = x;
    int wy = y;
    auto* toplevel = gtk_widget_get_toplevel(widget());
    if (toplevel && toplevel != widget())
        gtk_widget_translate_coordinates(widget(), toplevel, x, y, &wx, &wy);
    int scale = gtk_widget_get_scale_factor(widget());
    return PhysicalPosition { wx * scale, wy * scale };
}

void NativeWebview::report_drag(WindowEventKind kind, std::vector<std::string> paths)
{
    m_hooks.file_drag(WindowEvent { .kind = kind, .position = m_drag_position, .paths = std::move(paths), .webview = m_options.label });
}

void NativeWebview::request_drag_data(GtkWidget* widget, GdkDragContext* context, guint time, DragData purpose)
{
    // One request at a time: a drop while the first motion's answer is on its way takes that
    // answer.
    if (m_awaiting == DragData::Entering && purpose == DragData::Dropping) {
        m_awaiting = DragData::Dropping;
        return;
    }
    m_awaiting = purpose;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list_target), time);
}

void NativeWebview::connect_file_drops()
{
    // WebKitWebView takes drops itself and hands them to the page. Files from the desktop are
    // the window's instead: our handlers run before WebKit's and take a drag whose URI list
    // holds files; what else is dragged (text, links, drags that start in the program) is
    // left to WebKit, from the motion after its list was read.
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
        m_view.get(), "drag-motion", [this](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time) -> gboolean {
            if (m_drag == Drag::Page || (m_drag == Drag::None && !may_carry_files(context)))
                return FALSE;
            m_leave_pending = false;
            m_drag_position = window_position(x, y);
            if (m_drag == Drag::None) {
                m_drag = Drag::Reading;
                request_drag_data(widget, context, time, DragData::Entering);
            } else if (m_drag == Drag::Files) {
                report_drag(WindowEventKind::DragOver);
            }
            gdk_drag_status(context, GDK_ACTION_COPY, time);
            return TRUE;
        }));
    m_connections.push_back(SignalConnection::connect<void(GtkWidget*, GdkDragContext*, guint)>(
        m_view.get(), "drag-leave", [this](GtkWidget*, GdkDragContext*, guint) {
            if (m_drag == Drag::None)
                return;
            // GTK emits drag-leave right before drag-drop; only a leave that no drop follows
            // ends the drag.
            m_leave_pending = true;
            if (m_leave_source == 0)
                m_leave_source = g_idle_add(&NativeWebview::end_left_drag, this);
        }));
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
        m_view.get(), "drag-drop", [this](GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time) -> gboolean {
            m_leave_pending = false;
            if (m_drag == Drag::Page) {
                m_drag = Drag::None;
                return FALSE;
            }
            if (m_drag == Drag::None && !may_carry_files(context))
                return FALSE;
            m_drag_position = window_position(x, y);
            request_drag_data(widget, context, time, DragData::Dropping);
            return TRUE;
        }));
    m_connections.push_back(SignalConnection::connect<void(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint)>(
        m_view.get(), "drag-data-received",
        [this](GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time) {
            if (m_awaiting == DragData::None)
                return; // WebKit's own request
            g_signal_stop_emission_by_name(widget, "drag-data-received");
            auto awaited = std::exchange(m_awaiting, DragData::None);
            if (awaited == DragData::Stale)
                return;
            std::vector<std::string> paths;
            if (auto const* bytes = gtk_selection_data_get_data(data); bytes && gtk_selection_data_get_length(data) > 0)
                paths = file_paths_from_uri_list(std::string(reinterpret_cast<char const*>(bytes),
                    static_cast<std::size_t>(gtk_selection_data_get_length(data))));
            if (awaited == DragData::Entering) {
                // A link or another address without a file: WebKit's, which sees the drag
                // from the next motion on.
                m_drag = paths.empty() ? Drag::Page : Drag::Files;
                if (m_drag == Drag::Files)
                    report_drag(WindowEventKind::DragEnter, std::move(paths));
                return;
            }
            m_drag = Drag::None;
            gtk_drag_finish(context, !paths.empty(), FALSE, time);
            if (!paths.empty())
                report_drag(WindowEventKind::DragDrop, std::move(paths));
        }));
}

gboolean NativeWebview::end_left_drag(gpointer self)
{
    auto* webview = static_cast<NativeWebview*>(self);
    webview->m_leave_source = 0;
    if (!webview->m_leave_pending)
        return G_SOURCE_REMOVE;
    webview->m_leave_pending = false;
    auto drag = std::exchange(webview->m_drag, Drag::None);
    // An answer still on its way belongs to the drag that left.
    if (webview->m_awaiting != DragData::None)
        webview->m_awaiting = DragData::Stale;
    if (drag != Drag::Files)
        return G_SOURCE_REMOVE;
    try {
        webview->report_drag(WindowEventKind::DragLeave);
    } catch (std::exception const& error) {
        log::error(log_target, std::string("drag-leave report failed: ") + error.what());
    }
    return G_SOURCE_REMOVE;
}

} // namespace runtime::gtk
