#include "commands/handlers.hpp"

#include <span>

// Commands whose bodies are not built yet. Their inputs are read by the same rules as those
// of every other command, so a page gets the exact argument failures already; a call whose
// inputs are sound is answered "NAME is not available yet".

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

namespace {

Result<Json> not_available(CommandCall const& call, std::span<ArgSpec const> inputs)
{
    TRY_VOID(call.read_all(inputs));
    return runtime::fail(call.command() + " is not available yet");
}

} // namespace

// Tab web views.

constexpr ArgSpec inject_webview_script_inputs[] {
    { "tabId", ArgKind::String },
    { "script", ArgKind::OptionalString },
};
Result<Json> inject_webview_script(CommandCall const& call) { return not_available(call, inject_webview_script_inputs); }

constexpr ArgSpec request_reinject_scripts_inputs[] {
    { "tabId", ArgKind::String },
    { "windowManager", ArgKind::WindowManagerState },
};
Result<Json> request_reinject_scripts(CommandCall const& call) { return not_available(call, request_reinject_scripts_inputs); }

constexpr ArgSpec get_webview_url_inputs[] {
    { "webviewId", ArgKind::String },
};
Result<Json> get_webview_url(CommandCall const& call) { return not_available(call, get_webview_url_inputs); }

constexpr ArgSpec change_webview_themes_inputs[] {
    { "theme", ArgKind::String },
    { "windowManager", ArgKind::WindowManagerState },
};
Result<Json> change_webview_themes(CommandCall const& call) { return not_available(call, change_webview_themes_inputs); }

constexpr ArgSpec show_webview_inputs[] {
    { "webviewId", ArgKind::String },
};
Result<Json> show_webview(CommandCall const& call) { return not_available(call, show_webview_inputs); }

Result<Json> close_share_dialog_on_webview_click(CommandCall const& call) { return not_available(call, {}); }

constexpr ArgSpec set_focused_webview_inputs[] {
    { "tabId", ArgKind::String },
    { "windowManager", ArgKind::WindowManagerState },
};
Result<Json> set_focused_webview(CommandCall const& call) { return not_available(call, set_focused_webview_inputs); }

constexpr ArgSpec show_zoom_indicator_inputs[] {
    { "zoomLevel", ArgKind::Number },
    { "windowManager", ArgKind::WindowManagerState },
};
Result<Json> show_zoom_indicator(CommandCall const& call) { return not_available(call, show_zoom_indicator_inputs); }

constexpr ArgSpec refresh_webview_inputs[] {
    { "webviewId", ArgKind::String },
};
Result<Json> refresh_webview(CommandCall const& call) { return not_available(call, refresh_webview_inputs); }

constexpr ArgSpec navigate_webview_inputs[] {
    { "webviewId", ArgKind::String },
    { "action", ArgKind::NavigationActionRecord },
};
Result<Json> navigate_webview(CommandCall const& call) { return not_available(call, navigate_webview_inputs); }

constexpr ArgSpec create_tab_webview_inputs[] {
    { "windowLabel", ArgKind::String },
    { "tabId", ArgKind::String },
    { "url", ArgKind::String },
    { "x", ArgKind::Number },
    { "y", ArgKind::Number },
    { "width", ArgKind::U32 },
    { "height", ArgKind::U32 },
};
Result<Json> create_tab_webview(CommandCall const& call) { return not_available(call, create_tab_webview_inputs); }

constexpr ArgSpec inject_toggle_maximize_inputs[] {
    { "windowManager", ArgKind::WindowManagerState },
};
Result<Json> inject_toggle_maximize(CommandCall const& call) { return not_available(call, inject_toggle_maximize_inputs); }

// Sign-in web view.

constexpr ArgSpec create_login_webview_inputs[] {
    { "windowLabel", ArgKind::String },
    { "initialUrl", ArgKind::String },
    { "x", ArgKind::Number },
    { "y", ArgKind::Number },
    { "width", ArgKind::U32 },
    { "height", ArgKind::U32 },
};
Result<Json> create_login_webview(CommandCall const& call) { return not_available(call, create_login_webview_inputs); }

constexpr ArgSpec navigate_login_webview_inputs[] {
    { "url", ArgKind::String },
};
Result<Json> navigate_login_webview(CommandCall const& call) { return not_available(call, navigate_login_webview_inputs); }

constexpr ArgSpec navigate_login_callback_inputs[] {
    { "callbackUrl", ArgKind::String },
};
Result<Json> navigate_login_callback(CommandCall const& call) { return not_available(call, navigate_login_callback_inputs); }

constexpr ArgSpec navigate_tab_callback_inputs[] {
    { "tabId", ArgKind::String },
    { "callbackUrl", ArgKind::String },
};
Result<Json> navigate_tab_callback(CommandCall const& call) { return not_available(call, navigate_tab_callback_inputs); }

Result<Json> show_login_webview(CommandCall const& call) { return not_available(call, {}); }

Result<Json> hide_login_webview(CommandCall const& call) { return not_available(call, {}); }

Result<Json> close_login_webview(CommandCall const& call) { return not_available(call, {}); }

Result<Json> get_login_redirect_state(CommandCall const& call) { return not_available(call, {}); }

Result<Json> clear_login_redirect_state(CommandCall const& call) { return not_available(call, {}); }

// Downloads.

constexpr ArgSpec save_download_inputs[] {
    { "data", ArgKind::Bytes },
    { "filename", ArgKind::String },
};
Result<Json> save_download(CommandCall const& call) { return not_available(call, save_download_inputs); }

constexpr ArgSpec init_chunked_download_inputs[] {
    { "filename", ArgKind::String },
};
Result<Json> init_chunked_download(CommandCall const& call) { return not_available(call, init_chunked_download_inputs); }

constexpr ArgSpec append_download_chunk_inputs[] {
    { "downloadId", ArgKind::String },
    { "chunk", ArgKind::Bytes },
};
Result<Json> append_download_chunk(CommandCall const& call) { return not_available(call, append_download_chunk_inputs); }

constexpr ArgSpec finalize_chunked_download_inputs[] {
    { "downloadId", ArgKind::String },
    { "filename", ArgKind::String },
    { "totalBytes", ArgKind::U64 },
};
Result<Json> finalize_chunked_download(CommandCall const& call) { return not_available(call, finalize_chunked_download_inputs); }

constexpr ArgSpec cancel_chunked_download_inputs[] {
    { "downloadId", ArgKind::String },
};
Result<Json> cancel_chunked_download(CommandCall const& call) { return not_available(call, cancel_chunked_download_inputs); }

Result<Json> open_downloads_folder(CommandCall const& call) { return not_available(call, {}); }

// Cookies.

Result<Json> save_cookies(CommandCall const& call) { return not_available(call, {}); }

Result<Json> restore_cookies(CommandCall const& call) { return not_available(call, {}); }

Result<Json> clear_cookies(CommandCall const& call) { return not_available(call, {}); }

// File drops.

constexpr ArgSpec process_file_drop_inputs[] {
    { "windowId", ArgKind::String },
    { "filePaths", ArgKind::Strings },
    { "position", ArgKind::Value },
    { "windowManager", ArgKind::WindowManagerState },
};
Result<Json> process_file_drop(CommandCall const& call) { return not_available(call, process_file_drop_inputs); }

constexpr ArgSpec handle_file_drop_inputs[] {
    { "webviewId", ArgKind::String },
    { "filePaths", ArgKind::Strings },
    { "position", ArgKind::Value },
};
Result<Json> handle_file_drop(CommandCall const& call) { return not_available(call, handle_file_drop_inputs); }

// Integration and navigation relays.

constexpr ArgSpec close_all_detached_windows_inputs[] {
    { "windowManager", ArgKind::WindowManagerState },
};
Result<Json> close_all_detached_windows(CommandCall const& call) { return not_available(call, close_all_detached_windows_inputs); }

constexpr ArgSpec show_notification_inputs[] {
    { "title", ArgKind::String },
    { "state", ArgKind::String },
};
Result<Json> show_notification(CommandCall const& call) { return not_available(call, show_notification_inputs); }

constexpr ArgSpec send_kanto_apps_inputs[] {
    { "data", ArgKind::OptionalString },
};
Result<Json> send_kanto_apps(CommandCall const& call) { return not_available(call, send_kanto_apps_inputs); }

constexpr ArgSpec send_subscription_list_inputs[] {
    { "subscriptions", ArgKind::String },
};
Result<Json> send_subscription_list(CommandCall const& call) { return not_available(call, send_subscription_list_inputs); }

constexpr ArgSpec save_environment_url_inputs[] {
    { "environmentUrl", ArgKind::String },
};
Result<Json> save_environment_url(CommandCall const& call) { return not_available(call, save_environment_url_inputs); }

constexpr ArgSpec emit_download_failed_inputs[] {
    { "url", ArgKind::String },
    { "error", ArgKind::String },
};
Result<Json> emit_download_failed(CommandCall const& call) { return not_available(call, emit_download_failed_inputs); }

constexpr ArgSpec emit_open_new_tab_inputs[] {
    { "url", ArgKind::String },
};
Result<Json> emit_open_new_tab(CommandCall const& call) { return not_available(call, emit_open_new_tab_inputs); }

constexpr ArgSpec emit_open_external_url_inputs[] {
    { "url", ArgKind::String },
};
Result<Json> emit_open_external_url(CommandCall const& call) { return not_available(call, emit_open_external_url_inputs); }

constexpr ArgSpec check_oauth_redirect_inputs[] {
    { "url", ArgKind::String },
};
Result<Json> check_oauth_redirect(CommandCall const& call) { return not_available(call, check_oauth_redirect_inputs); }

constexpr ArgSpec get_current_url_inputs[] {
    { "windowId", ArgKind::String },
    { "tabId", ArgKind::String },
    { "windowManager", ArgKind::WindowManagerState },
};
Result<Json> get_current_url(CommandCall const& call) { return not_available(call, get_current_url_inputs); }

constexpr ArgSpec generate_deep_link_inputs[] {
    { "tabConfig", ArgKind::TabConfigRecord },
};
Result<Json> generate_deep_link(CommandCall const& call) { return not_available(call, generate_deep_link_inputs); }

// Logs export.

Result<Json> export_logs(CommandCall const& call) { return not_available(call, {}); }

} // namespace velk::handlers
