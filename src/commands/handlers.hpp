/*
 * Connects the calls a page makes to the C++ that answers them. invoke_handler finds the command,
 * checks the caller and passes a CommandCall and an ArgReader to the command's run entry; the
 * handler's JSON then resolves the call, and its failure text rejects it. The key tables also
 * shape the TypeScript that page_types.cpp writes, so changing a key or a member's type alters
 * both what a call must carry and what pages are checked against. Some structs serve several
 * commands, so an edit can reach further than one handler.
 */
#pragma once
// The program's commands: each command's argument struct, the one declaration of its
// inputs (command_args.hpp), and its handler, which gets the struct read from the call,
// runs the command's body and gives its JSON reply or its failure text. A command without
// inputs has a handler of the call alone.

#include "commands/command_args.hpp"
#include "commands/command_call.hpp"
#include "commands/navigation_action.hpp"
#include "config/app_config.hpp"
#include "integration/page_rates.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "runtime/types.hpp"
#include "window_manager/tab_config.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk {

namespace handlers {

// A hosted page gets what it asks for at a rate a person could produce; the shell's own
// pages are not counted.
runtime::Result<> admit(CommandCall const&, PageAction);

// Commands of the window manager alone.
struct ManagerArgs {
    // Program state, not page input: page_types.cpp has no member type for this kind and skips it.
    // The shared pointer keeps the manager alive for as long as the struct holds it.
    std::shared_ptr<WindowManager> manager;
    // The table has to stand after the members it names, since a static member's initializer sees
    // only what the class has declared above it. With the manager as the single entry, the page's
    // argument type comes out as Record<string, never>.
    static constexpr ArgField<ManagerArgs> fields[] {
        arg<&ManagerArgs::manager>("windowManager"),
    };
};

// Commands of one window.
struct WindowArgs {
    // Shared by close_window, get_window_layout and close_all_tabs, so a key added to this struct
    // becomes an input of all three.
    std::string window_id;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<WindowArgs> fields[] {
        // The key is the name in the call and need not match the member: the page sends windowId,
        // the handler reads window_id. Names::Window marks the string as naming a window; free
        // text such as a title has no such mark.
        arg<&WindowArgs::window_id>("windowId", Names::Window),
        arg<&WindowArgs::manager>("windowManager"),
    };
};

// Settings.
struct ConfigArgs {
    // Managed state like the window manager, so get_app_config and save_app_config_immediate,
    // which share this struct, ask the page for nothing.
    std::shared_ptr<ConfigState> state;
    static constexpr ArgField<ConfigArgs> fields[] {
        arg<&ConfigArgs::state>("state"),
    };
};
struct UpdateAppConfigArgs {
    std::shared_ptr<ConfigState> state;
    // Declared to pages as AppConfigArg, where a key with a fallback may be left out. The Settings
    // form, which describes what the native side sends, has every key.
    AppConfig config;
    static constexpr ArgField<UpdateAppConfigArgs> fields[] {
        arg<&UpdateAppConfigArgs::state>("state"),
        arg<&UpdateAppConfigArgs::config>("config"),
    };
};
runtime::Result<runtime::Json> get_app_config(CommandCall const&, ConfigArgs&);
runtime::Result<runtime::Json> update_app_config(CommandCall const&, UpdateAppConfigArgs&);
// The struct brings no settings record, so what is saved has to come from the shared state and not
// from the arguments.
runtime::Result<runtime::Json> save_app_config_immediate(CommandCall const&, ConfigArgs&);

// Windows.
struct CreateWindowArgs {
    // Any text fits this type, so a window type that does not exist has to be dealt with behind
    // create_window.
    std::string window_type;
    // Raw JSON, declared to pages as unknown and optional. Its inner shape is not checked by the
    // argument's type, so the code that uses it must cope with missing or odd members.
    std::optional<runtime::Json> options;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<CreateWindowArgs> fields[] {
        arg<&CreateWindowArgs::window_type>("windowType"),
        arg<&CreateWindowArgs::options>("options"),
        arg<&CreateWindowArgs::manager>("windowManager"),
    };
};
runtime::Result<runtime::Json> create_window(CommandCall const&, CreateWindowArgs&);
runtime::Result<runtime::Json> close_window(CommandCall const&, WindowArgs&);
runtime::Result<runtime::Json> get_window_layout(CommandCall const&, WindowArgs&);
runtime::Result<runtime::Json> open_settings_window(CommandCall const&, ManagerArgs&);
runtime::Result<runtime::Json> open_updater_window(CommandCall const&, ManagerArgs&);
runtime::Result<runtime::Json> close_updater_window(CommandCall const&, ManagerArgs&);
// Like toggle_maximize, it has no windowId to read, so a page cannot pick the window through its
// arguments.
runtime::Result<runtime::Json> show_window(CommandCall const&);
runtime::Result<runtime::Json> toggle_maximize(CommandCall const&);

// Tabs.
struct OpenTabArgs {
    std::string window_id;
    // Read as a TabConfigArg record, in which keys with a fallback may be left out. AttachTabArgs
    // and DeepLinkArgs carry the same record under the same key.
    TabConfig tab;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<OpenTabArgs> fields[] {
        arg<&OpenTabArgs::window_id>("windowId", Names::Window),
        arg<&OpenTabArgs::tab>("tabConfig"),
        arg<&OpenTabArgs::manager>("windowManager"),
    };
};
// Commands of one tab in one window.
struct WindowTabArgs {
    // Used by close_tab, set_active_tab and also get_current_url further down, each of which
    // therefore needs both ids from the page.
    std::string window_id;
    std::string tab_id;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<WindowTabArgs> fields[] {
        arg<&WindowTabArgs::window_id>("windowId", Names::Window),
        arg<&WindowTabArgs::tab_id>("tabId", Names::Tab),
        arg<&WindowTabArgs::manager>("windowManager"),
    };
};
struct TabTitleArgs {
    // No window id goes with it, so the tab has to be found from its own id; TabPaneArgs works the
    // same way.
    std::string tab_id;
    std::string title;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<TabTitleArgs> fields[] {
        arg<&TabTitleArgs::tab_id>("tabId", Names::Tab),
        arg<&TabTitleArgs::title>("title"),
        arg<&TabTitleArgs::manager>("windowManager"),
    };
};
runtime::Result<runtime::Json> open_tab(CommandCall const&, OpenTabArgs&);
runtime::Result<runtime::Json> close_tab(CommandCall const&, WindowTabArgs&);
runtime::Result<runtime::Json> close_all_tabs(CommandCall const&, WindowArgs&);
runtime::Result<runtime::Json> set_active_tab(CommandCall const&, WindowTabArgs&);
runtime::Result<runtime::Json> update_tab_title(CommandCall const&, TabTitleArgs&);

// Tab moves between panes and windows.
struct AttachTabArgs {
    // Both window ids are strings with the same mark, so the two keys alone keep them apart: a
    // page that swaps them still sends arguments of the right kinds.
    std::string detached_window_id;
    std::string target_window_id;
    TabConfig tab;
    // A key left out or sent as null gives no value, which is different from 0, a position in its
    // own right. The handler has to treat the two cases separately.
    std::optional<std::uint64_t> position;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<AttachTabArgs> fields[] {
        arg<&AttachTabArgs::detached_window_id>("detachedWindowId", Names::Window),
        arg<&AttachTabArgs::target_window_id>("targetWindowId", Names::Window),
        arg<&AttachTabArgs::tab>("tabConfig"),
        arg<&AttachTabArgs::position>("position"),
        arg<&AttachTabArgs::manager>("windowManager"),
    };
};
struct DetachTabArgs {
    std::string window_id;
    std::string tab_id;
    // The key is screenPosition, not the member's name. It is declared to pages as PositionArg or
    // null and may be left out, so detach_tab must also work without a release point.
    std::optional<runtime::LogicalPosition> released_at;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<DetachTabArgs> fields[] {
        arg<&DetachTabArgs::window_id>("windowId", Names::Window),
        arg<&DetachTabArgs::tab_id>("tabId", Names::Tab),
        arg<&DetachTabArgs::released_at>("screenPosition"),
        arg<&DetachTabArgs::manager>("windowManager"),
    };
};
struct ReorderTabsArgs {
    std::string window_id;
    // Both numbers are required from the page: the zeros are only the struct's starting values,
    // not fallbacks for a missing key. Being unsigned, they cannot hold -1, so a page must not
    // pass on the result of a search that found nothing.
    std::uint64_t from { 0 };
    std::uint64_t to { 0 };
    bool is_right_pane { false };
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<ReorderTabsArgs> fields[] {
        arg<&ReorderTabsArgs::window_id>("windowId", Names::Window),
        arg<&ReorderTabsArgs::from>("from"),
        arg<&ReorderTabsArgs::to>("to"),
        arg<&ReorderTabsArgs::is_right_pane>("isRightPane"),
        arg<&ReorderTabsArgs::manager>("windowManager"),
    };
};
struct MoveTabToPaneArgs {
    std::string window_id;
    std::string tab_id;
    // False names the other pane and does not mean "leave as it is"; the key is required, so a
    // call has to state the pane either way.
    bool is_right_pane { false };
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<MoveTabToPaneArgs> fields[] {
        arg<&MoveTabToPaneArgs::window_id>("windowId", Names::Window),
        arg<&MoveTabToPaneArgs::tab_id>("tabId", Names::Tab),
        arg<&MoveTabToPaneArgs::is_right_pane>("isRightPane"),
        arg<&MoveTabToPaneArgs::manager>("windowManager"),
    };
};
// The inputs of MoveTabToPaneArgs without the window id. The isRightPane key is spelled alike in
// both and in ReorderTabsArgs.
struct TabPaneArgs {
    std::string tab_id;
    bool is_right_pane { false };
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<TabPaneArgs> fields[] {
        arg<&TabPaneArgs::tab_id>("tabId", Names::Tab),
        arg<&TabPaneArgs::is_right_pane>("isRightPane"),
        arg<&TabPaneArgs::manager>("windowManager"),
    };
};
runtime::Result<runtime::Json> attach_tab(CommandCall const&, AttachTabArgs&);
runtime::Result<runtime::Json> detach_tab(CommandCall const&, DetachTabArgs&);
runtime::Result<runtime::Json> reorder_tabs(CommandCall const&, ReorderTabsArgs&);
runtime::Result<runtime::Json> move_tab_to_pane(CommandCall const&, MoveTabToPaneArgs&);
runtime::Result<runtime::Json> update_tab_pane(CommandCall const&, TabPaneArgs&);

// Tab web views.

// Commands of one tab's web view.
struct TabArgs {
    // Shared by request_reinject_scripts and set_focused_webview.
    std::string tab_id;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<TabArgs> fields[] {
        arg<&TabArgs::tab_id>("tabId", Names::Tab),
        arg<&TabArgs::manager>("windowManager"),
    };
};
// Commands of one web view, by its label.
struct WebviewArgs {
    // Marked Names::Webview and not Names::Tab: a web view's label and a tab's id are separate
    // kinds of name. get_webview_url and refresh_webview use this struct and so get no window
    // manager from their arguments.
    std::string webview_id;
    static constexpr ArgField<WebviewArgs> fields[] {
        arg<&WebviewArgs::webview_id>("webviewId", Names::Webview),
    };
};
struct InjectScriptArgs {
    std::string tab_id;
    // May be left out or null, which is not the same as a script without text;
    // inject_webview_script has to handle both.
    std::optional<std::string> script;
    static constexpr ArgField<InjectScriptArgs> fields[] {
        arg<&InjectScriptArgs::tab_id>("tabId", Names::Tab),
        arg<&InjectScriptArgs::script>("script"),
    };
};
// Names no tab or web view, so the page chooses the theme but not which views it applies to.
struct ThemeArgs {
    std::string theme;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<ThemeArgs> fields[] {
        arg<&ThemeArgs::theme>("theme"),
        arg<&ThemeArgs::manager>("windowManager"),
    };
};
// WebviewArgs with the manager added, because show_webview needs the window manager as well as the
// label.
struct ShowWebviewArgs {
    std::string webview_id;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<ShowWebviewArgs> fields[] {
        arg<&ShowWebviewArgs::webview_id>("webviewId", Names::Webview),
        arg<&ShowWebviewArgs::manager>("windowManager"),
    };
};
struct ZoomArgs {
    // Takes any JSON number, so 1 and 1.5 both arrive as a double. The key is zoomLevel, and the
    // page must send it.
    double level { 0 };
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<ZoomArgs> fields[] {
        arg<&ZoomArgs::level>("zoomLevel"),
        arg<&ZoomArgs::manager>("windowManager"),
    };
};
struct NavigateWebviewArgs {
    std::string webview_id;
    // A nested record, read by navigation_action.cpp. That reader settles whether type is url or
    // direction but takes value as plain text, so a direction it does not know, such as
    // "sideways", still reaches navigate_webview.
    NavigationAction action;
    static constexpr ArgField<NavigateWebviewArgs> fields[] {
        arg<&NavigateWebviewArgs::webview_id>("webviewId", Names::Webview),
        arg<&NavigateWebviewArgs::action>("action"),
    };
};
struct CreateTabWebviewArgs {
    // Sent as windowLabel where OpenTabArgs says windowId, though both are marked Names::Window.
    // CreateLoginWebviewArgs uses the same key.
    std::string window_label;
    std::string tab_id;
    std::string url;
    // Position and size differ in kind. x and y may be fractional or negative, such as -8.5, while
    // width and height are unsigned 32-bit whole numbers, so a page that measures 640.5 has to
    // round it before the call.
    double x { 0 };
    double y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    static constexpr ArgField<CreateTabWebviewArgs> fields[] {
        arg<&CreateTabWebviewArgs::window_label>("windowLabel", Names::Window),
        arg<&CreateTabWebviewArgs::tab_id>("tabId", Names::Tab),
        arg<&CreateTabWebviewArgs::url>("url"),
        arg<&CreateTabWebviewArgs::x>("x"),
        arg<&CreateTabWebviewArgs::y>("y"),
        arg<&CreateTabWebviewArgs::width>("width"),
        arg<&CreateTabWebviewArgs::height>("height"),
    };
};
runtime::Result<runtime::Json> inject_webview_script(CommandCall const&, InjectScriptArgs&);
runtime::Result<runtime::Json> request_reinject_scripts(CommandCall const&, TabArgs&);
runtime::Result<runtime::Json> get_webview_url(CommandCall const&, WebviewArgs&);
runtime::Result<runtime::Json> change_webview_themes(CommandCall const&, ThemeArgs&);
runtime::Result<runtime::Json> show_webview(CommandCall const&, ShowWebviewArgs&);
// The clicked web view is not an argument; the handler has the call alone to go by.
runtime::Result<runtime::Json> close_share_dialog_on_webview_click(CommandCall const&);
runtime::Result<runtime::Json> set_focused_webview(CommandCall const&, TabArgs&);
runtime::Result<runtime::Json> show_zoom_indicator(CommandCall const&, ZoomArgs&);
runtime::Result<runtime::Json> refresh_webview(CommandCall const&, WebviewArgs&);
runtime::Result<runtime::Json> navigate_webview(CommandCall const&, NavigateWebviewArgs&);
runtime::Result<runtime::Json> create_tab_webview(CommandCall const&, CreateTabWebviewArgs&);
// Takes ManagerArgs, so the page sends no tab or window id even though the command sits among
// those for web views.
runtime::Result<runtime::Json> inject_toggle_maximize(CommandCall const&, ManagerArgs&);

// Sign-in web view.
struct CreateLoginWebviewArgs {
    // Placed like a tab's web view but without a tab id. The commands that later navigate, show,
    // hide or close the sign-in view take no label either, so a page has no way to choose between
    // two of them.
    std::string window_label;
    std::string initial_url;
    double x { 0 };
    double y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    static constexpr ArgField<CreateLoginWebviewArgs> fields[] {
        arg<&CreateLoginWebviewArgs::window_label>("windowLabel", Names::Window),
        arg<&CreateLoginWebviewArgs::initial_url>("initialUrl"),
        arg<&CreateLoginWebviewArgs::x>("x"),
        arg<&CreateLoginWebviewArgs::y>("y"),
        arg<&CreateLoginWebviewArgs::width>("width"),
        arg<&CreateLoginWebviewArgs::height>("height"),
    };
};
// Commands of one address.
struct UrlArgs {
    // Serves navigate_login_webview and, among the relays, emit_open_new_tab,
    // emit_open_external_url and check_oauth_redirect. The address arrives as plain text, so any
    // parsing or check of it belongs behind those handlers.
    std::string url;
    static constexpr ArgField<UrlArgs> fields[] {
        arg<&UrlArgs::url>("url"),
    };
};
struct CallbackArgs {
    std::string callback_url;
    static constexpr ArgField<CallbackArgs> fields[] {
        arg<&CallbackArgs::callback_url>("callbackUrl"),
    };
};
// CallbackArgs with a target added: the sign-in callback needs no id, while a tab's callback has
// to say which tab it is for.
struct TabCallbackArgs {
    std::string tab_id;
    std::string callback_url;
    static constexpr ArgField<TabCallbackArgs> fields[] {
        arg<&TabCallbackArgs::tab_id>("tabId", Names::Tab),
        arg<&TabCallbackArgs::callback_url>("callbackUrl"),
    };
};
runtime::Result<runtime::Json> create_login_webview(CommandCall const&, CreateLoginWebviewArgs&);
runtime::Result<runtime::Json> navigate_login_webview(CommandCall const&, UrlArgs&);
runtime::Result<runtime::Json> navigate_login_callback(CommandCall const&, CallbackArgs&);
runtime::Result<runtime::Json> navigate_tab_callback(CommandCall const&, TabCallbackArgs&);
runtime::Result<runtime::Json> show_login_webview(CommandCall const&);
runtime::Result<runtime::Json> hide_login_webview(CommandCall const&);
runtime::Result<runtime::Json> close_login_webview(CommandCall const&);
runtime::Result<runtime::Json> get_login_redirect_state(CommandCall const&);
runtime::Result<runtime::Json> clear_login_redirect_state(CommandCall const&);

// Downloads.
struct SaveDownloadArgs {
    // Declared to pages as number[] or Uint8Array. The whole content travels in one call and so is
    // in memory at once; the chunked commands split it over several calls.
    CallBytes data;
    std::string filename;
    static constexpr ArgField<SaveDownloadArgs> fields[] {
        arg<&SaveDownloadArgs::data>("data"),
        arg<&SaveDownloadArgs::filename>("filename"),
    };
};
struct InitDownloadArgs {
    // Of the chunked download commands, this one takes no downloadId; append, finalize and cancel
    // each name their download by it.
    std::string filename;
    static constexpr ArgField<InitDownloadArgs> fields[] {
        arg<&InitDownloadArgs::filename>("filename"),
    };
};
struct DownloadChunkArgs {
    std::string download_id;
    // Comes with no offset or index, so its place in the file can follow only from the order in
    // which the calls are handled. Chunks sent out of order cannot be told apart from chunks in
    // order by their arguments.
    CallBytes chunk;
    static constexpr ArgField<DownloadChunkArgs> fields[] {
        arg<&DownloadChunkArgs::download_id>("downloadId"),
        arg<&DownloadChunkArgs::chunk>("chunk"),
    };
};
struct FinalizeDownloadArgs {
    std::string download_id;
    // Read for its kind only: the name the download began with stands.
    std::string filename;
    // The page's own figure for the size. A JavaScript number is exact only up to
    // 9007199254740991, well below what this member could hold.
    std::uint64_t total_bytes { 0 };
    static constexpr ArgField<FinalizeDownloadArgs> fields[] {
        arg<&FinalizeDownloadArgs::download_id>("downloadId"),
        arg<&FinalizeDownloadArgs::filename>("filename"),
        arg<&FinalizeDownloadArgs::total_bytes>("totalBytes"),
    };
};
struct DownloadIdArgs {
    std::string download_id;
    static constexpr ArgField<DownloadIdArgs> fields[] {
        arg<&DownloadIdArgs::download_id>("downloadId"),
    };
};
runtime::Result<runtime::Json> save_download(CommandCall const&, SaveDownloadArgs&);
runtime::Result<runtime::Json> init_chunked_download(CommandCall const&, InitDownloadArgs&);
runtime::Result<runtime::Json> append_download_chunk(CommandCall const&, DownloadChunkArgs&);
runtime::Result<runtime::Json> finalize_chunked_download(CommandCall const&, FinalizeDownloadArgs&);
runtime::Result<runtime::Json> cancel_chunked_download(CommandCall const&, DownloadIdArgs&);
// Takes no path, so the arguments give a page no say in which folder is opened.
runtime::Result<runtime::Json> open_downloads_folder(CommandCall const&);

// Cookies.
runtime::Result<runtime::Json> save_cookies(CommandCall const&);
// No cookie command has inputs, so neither the cookies nor a place to keep them pass through the
// arguments.
runtime::Result<runtime::Json> restore_cookies(CommandCall const&);
runtime::Result<runtime::Json> clear_cookies(CommandCall const&);

// File drops.
struct ProcessFileDropArgs {
    std::string window_id;
    // An empty array is a valid list of strings, so the file_drop code has to cope with no paths.
    std::vector<std::string> file_paths;
    // Handed on as raw JSON and declared to pages as unknown, though required. Under the same key
    // attach_tab takes a whole number, so the two must not be confused.
    runtime::Json position;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<ProcessFileDropArgs> fields[] {
        arg<&ProcessFileDropArgs::window_id>("windowId", Names::Window),
        arg<&ProcessFileDropArgs::file_paths>("filePaths"),
        arg<&ProcessFileDropArgs::position>("position"),
        arg<&ProcessFileDropArgs::manager>("windowManager"),
    };
};
// Names a web view where ProcessFileDropArgs names a window, and holds no manager because
// file_drop::handle_file_drop is not given one.
struct HandleFileDropArgs {
    std::string webview_id;
    std::vector<std::string> file_paths;
    runtime::Json position;
    static constexpr ArgField<HandleFileDropArgs> fields[] {
        arg<&HandleFileDropArgs::webview_id>("webviewId", Names::Webview),
        arg<&HandleFileDropArgs::file_paths>("filePaths"),
        arg<&HandleFileDropArgs::position>("position"),
    };
};
runtime::Result<runtime::Json> process_file_drop(CommandCall const&, ProcessFileDropArgs&);
runtime::Result<runtime::Json> handle_file_drop(CommandCall const&, HandleFileDropArgs&);

// Integration and navigation relays.
struct NotificationArgs {
    std::string title;
    // A string the page sends, although ConfigArgs uses the same key for managed state: the
    // member's type, not the key, settles where a value comes from.
    std::string state;
    static constexpr ArgField<NotificationArgs> fields[] {
        arg<&NotificationArgs::title>("title"),
        arg<&NotificationArgs::state>("state"),
    };
};
struct KantoAppsArgs {
    // Text and not structured JSON, so a page has to serialize an array or object first. It may
    // also send null or leave the key out.
    std::optional<std::string> data;
    static constexpr ArgField<KantoAppsArgs> fields[] {
        arg<&KantoAppsArgs::data>("data"),
    };
};
struct SubscriptionListArgs {
    // Text as well, but required, unlike KantoAppsArgs::data. An array sent as it stands is a
    // sequence, not a string.
    std::string subscriptions;
    static constexpr ArgField<SubscriptionListArgs> fields[] {
        arg<&SubscriptionListArgs::subscriptions>("subscriptions"),
    };
};
struct EnvironmentUrlArgs {
    std::string environment_url;
    static constexpr ArgField<EnvironmentUrlArgs> fields[] {
        arg<&EnvironmentUrlArgs::environment_url>("environmentUrl"),
    };
};
struct DownloadFailedArgs {
    // The failure is reported by address and not by downloadId, so nothing in the arguments ties
    // it to a chunked download.
    std::string url;
    std::string error;
    static constexpr ArgField<DownloadFailedArgs> fields[] {
        arg<&DownloadFailedArgs::url>("url"),
        arg<&DownloadFailedArgs::error>("error"),
    };
};
struct DeepLinkArgs {
    // The page sends the whole tab record and not a tab id, so the handler needs no window manager
    // to look the tab up.
    TabConfig tab;
    static constexpr ArgField<DeepLinkArgs> fields[] {
        arg<&DeepLinkArgs::tab>("tabConfig"),
    };
};
runtime::Result<runtime::Json> close_all_detached_windows(CommandCall const&, ManagerArgs&);
runtime::Result<runtime::Json> show_notification(CommandCall const&, NotificationArgs&);
runtime::Result<runtime::Json> send_kanto_apps(CommandCall const&, KantoAppsArgs&);
runtime::Result<runtime::Json> send_subscription_list(CommandCall const&, SubscriptionListArgs&);
runtime::Result<runtime::Json> save_environment_url(CommandCall const&, EnvironmentUrlArgs&);
runtime::Result<runtime::Json> emit_download_failed(CommandCall const&, DownloadFailedArgs&);
runtime::Result<runtime::Json> emit_open_new_tab(CommandCall const&, UrlArgs&);
runtime::Result<runtime::Json> emit_open_external_url(CommandCall const&, UrlArgs&);
runtime::Result<runtime::Json> check_oauth_redirect(CommandCall const&, UrlArgs&);
// Goes by window and tab id, whereas get_webview_url goes by a web view's label.
runtime::Result<runtime::Json> get_current_url(CommandCall const&, WindowTabArgs&);
runtime::Result<runtime::Json> generate_deep_link(CommandCall const&, DeepLinkArgs&);

// Logs export.
runtime::Result<runtime::Json> export_logs(CommandCall const&);

} // namespace handlers
} // namespace velk
