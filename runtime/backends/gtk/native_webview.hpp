#pragma once
// One WebKitWebView: a window's main web view or a child web view. It has its own user
// content manager, so bridge messages name their web view, and its own settings (user agent).
// A child web view shows pages of other origins: it decides its top-level navigations
// through its callback, holds its document script, and keeps the engine's context menu,
// full screen and permissions from its pages. Main thread only.

#include "gobject_ptr.hpp"
#include "page_bodies.hpp"
#include "page_bridge.hpp"
#include "runtime/backend.hpp"
#include "signal_connection.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runtime::gtk {

class WebContext;

struct WebviewOptions {
    std::string label;
    std::string window_label;
    std::string user_agent;            // empty: the engine's own
    bool child { false };
    NavigationCallback on_navigation;  // a child's; empty: every navigation is allowed
    std::string document_script;       // a child's; empty: none
    // A web view whose web process this one shares (the program's own pages share one);
    // null: a process of its own.
    WebKitWebView* related { nullptr };
    // It may lend its web process to child web views of its page's site (see
    // ChildWebviewDef::share_site_process).
    bool share_site_process { false };
};

// What the web view tells its window.
struct WebviewHooks {
    std::function<void(GdkEventButton const&)> button_pressed;
    // Files dragged onto the web view from outside; null: the page takes every drop.
    std::function<void(WindowEvent)> file_drag;
};

class NativeWebview {
public:
    NativeWebview(WebContext& context, PageBridge const& bridge, BackendHost& host, WebviewOptions options, WebviewHooks hooks);
    ~NativeWebview();
    NativeWebview(NativeWebview const&) = delete;
    NativeWebview& operator=(NativeWebview const&) = delete;

    [[nodiscard]] std::string const& label() const { return m_options.label; }
    [[nodiscard]] std::string const& window_label() const { return m_options.window_label; }
    [[nodiscard]] GtkWidget* widget() const { return GTK_WIDGET(m_view.get()); }
    [[nodiscard]] WebKitWebView* view() const { return m_view.get(); }
    // The token its bridge puts before each call: the one of the label it was made with, for
    // its whole life, since the bridge of a document keeps the token it started with.
    [[nodiscard]] std::string const& call_token() const { return m_call_token; }
    [[nodiscard]] bool reports_file_drags() const { return static_cast<bool>(m_hooks.file_drag); }
    [[nodiscard]] bool shares_site_process() const { return m_options.share_site_process; }
    // The address of the document it last committed in the web process it has now; empty
    // before its first commit and once that process has ended. Only a view with one lends
    // its process. When a view was closed before its first page came, the engine now and
    // then ended its process without telling the views that had joined it: they stayed
    // blank for good. A view whose process ended would lend one started for about:blank.
    [[nodiscard]] std::string const& committed_url() const { return m_committed_url; }

    // A child web view that moved to another window: from now on it goes by `label` in
    // `window_label`, tells `hooks` (the new window's), asks `on_navigation`, and its next
    // documents get the page script of the new labels and `document_script`. The current
    // document stays as it is.
    void relabel(std::string label, std::string window_label, NavigationCallback on_navigation,
        std::string const& document_script, WebviewHooks hooks);

    void load(std::string const& url);
    // Runs `script` in the page's world, not awaited: in the current document, or, while a
    // top-level load is under way, in the document it brings (in the current one after all
    // when that load ends without one).
    void evaluate(std::string const& script);
    // `done` gets the completion value as JSON, or the exception's text.
    void evaluate_for_result(std::string const& script, std::function<void(Result<Json>)> done);
    // Hands one bridge message's text to the page's bridge.
    void deliver(std::string const& message);
    [[nodiscard]] std::string url() const;
    void set_zoom(double factor);
    [[nodiscard]] double zoom() const;
    void set_document_script(std::string const& script);
    void go_back();
    void go_forward();
    void reload();
    // A request to the upload address of the bridge's byte bodies that this web view made;
    // answers it.
    void receive_body(WebKitURISchemeRequest* request);

    // Placement of a child web view, as the core set it.
    PhysicalPosition position;
    PhysicalSize size;
    bool visible { false };

private:
    void connect_bridge_messages(PageBridge const& bridge);
    // A call posted to the page world's handler; false when it lacks this web view's token.
    bool take_call(JSCValue* text, WebKitScriptMessageReply* reply);
    void take_message(JSCValue* text, std::optional<std::string> key, WebKitScriptMessageReply* reply);
    void hand_on(std::string_view message, std::optional<std::string> key, PageReply answer);
    [[nodiscard]] static MessageBody decode_inline_body(JSCValue* base64);
    void connect_page_reports(PageBridge const& bridge);
    void connect_child_guards();
    void connect_top_frame_guard();
    // Asks the navigation callback about a top-level address; stops the load it refuses.
    void stop_if_refused(std::string const& uri);
    void connect_file_drops();
    static gboolean end_left_drag(gpointer self);
    [[nodiscard]] static bool may_carry_files(GdkDragContext* context);
    [[nodiscard]] PhysicalPosition window_position(int x, int y) const;
    enum class DragData { None, Entering, Dropping, Stale };
    void request_drag_data(GtkWidget* widget, GdkDragContext* context, guint time, DragData purpose);
    void report_drag(WindowEventKind kind, std::vector<std::string> paths = {});
    // The scripts that waited for the load under way, now that it has ended.
    void run_waiting_scripts();

    BackendHost& m_host;
    WebviewOptions m_options;
    WebviewHooks m_hooks;
    std::string m_call_token;
    PageBodies m_bodies;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<WebKitWebView> m_view;
    UserScriptPtr m_page_script;
    UserScriptPtr m_document_script;
    std::vector<SignalConnection> m_connections;

    // The top-level address the navigation callback refused in the load under way; its
    // failure is then ours, not the page's to see.
    std::string m_refused_uri;
    // Between the start of a top-level load and its commit: scripts for the page wait for
    // the document that comes, since the current one is on its way out.
    bool m_load_under_way { false };
    std::string m_committed_url;
    std::vector<std::string> m_scripts_for_next_document;

    // The drag over the web view: its URI list is read at the first motion (the answer comes
    // later); one with files is ours, any other the page's.
    enum class Drag { None, Reading, Files, Page };
    Drag m_drag { Drag::None };
    // What the URI list on its way was asked for; Stale: a drag that has left.
    DragData m_awaiting { DragData::None };
    bool m_leave_pending { false };
    guint m_leave_source { 0 };
    PhysicalPosition m_drag_position;
};

} // namespace runtime::gtk
