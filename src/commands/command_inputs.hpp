/*
 * Constant data: one array of rows for each command that takes inputs, with static storage, so a
 * span over an array stays valid for the whole run. `inline` lets several source files include
 * these definitions without clashing. A row that gives no third value gets `Names::Nothing` and is
 * treated as plain data, not as an id. A command without inputs has no array here, since C++ has
 * no built-in array of zero elements.
 */
#pragma once
// The inputs of each command in parameter order, as the command table lists them: payload
// keys with the kind they are read as and what they name, and the managed states by their
// parameter names. The application handle and the calling web view are taken from the call
// and are not listed.

#include "commands/command_spec.hpp"

namespace velk::inputs {

// The kind decides what a key means: here `state` is the parameter name of a managed state, while
// in `show_notification_inputs` the same word is a string from the payload.
inline constexpr ArgSpec get_app_config_inputs[] {
    { "state", ArgKind::ConfigStateState },
};

inline constexpr ArgSpec update_app_config_inputs[] {
    { "state", ArgKind::ConfigStateState },
    { "config", ArgKind::AppConfigRecord },
};

inline constexpr ArgSpec save_app_config_immediate_inputs[] {
    { "state", ArgKind::ConfigStateState },
};

// `windowType` is a string but carries no `Names` value, as it describes a window to be made
// rather than one that exists. `options` stays JSON, so reading it does not settle which members
// it has.
inline constexpr ArgSpec create_window_inputs[] {
    { "windowType", ArgKind::String },
    { "options", ArgKind::OptionalValue },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec close_window_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec get_window_layout_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec open_settings_window_inputs[] {
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec open_updater_window_inputs[] {
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec close_updater_window_inputs[] {
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec open_tab_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "tabConfig", ArgKind::TabConfigRecord },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec close_tab_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "tabId", ArgKind::String, Names::Tab },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec close_all_tabs_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "windowManager", ArgKind::WindowManagerState },
};

// Two rows name windows, and each is marked by itself, so a check on named windows has to look at
// both. `position` is optional to keep "not given" apart from 0, which is a value of its own.
inline constexpr ArgSpec attach_tab_inputs[] {
    { "detachedWindowId", ArgKind::String, Names::Window },
    { "targetWindowId", ArgKind::String, Names::Window },
    { "tabConfig", ArgKind::TabConfigRecord },
    { "position", ArgKind::OptionalU64 },
    { "windowManager", ArgKind::WindowManagerState },
};

// A position such as {"x": 120, "y": 80} is read as one record. Leaving it out or sending null
// both give an empty optional, so the handler cannot tell these two apart.
inline constexpr ArgSpec detach_tab_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "tabId", ArgKind::String, Names::Tab },
    { "screenPosition", ArgKind::OptionalPositionRecord },
    { "windowManager", ArgKind::WindowManagerState },
};

// Both indexes are unsigned, so -1 cannot stand for "no tab" in either of them.
inline constexpr ArgSpec reorder_tabs_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "from", ArgKind::U64 },
    { "to", ArgKind::U64 },
    { "isRightPane", ArgKind::Boolean },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec set_active_tab_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "tabId", ArgKind::String, Names::Tab },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec move_tab_to_pane_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "tabId", ArgKind::String, Names::Tab },
    { "isRightPane", ArgKind::Boolean },
    { "windowManager", ArgKind::WindowManagerState },
};

// Unlike `move_tab_to_pane_inputs`, this names no window: the tab id alone has to identify the
// tab.
inline constexpr ArgSpec update_tab_pane_inputs[] {
    { "tabId", ArgKind::String, Names::Tab },
    { "isRightPane", ArgKind::Boolean },
    { "windowManager", ArgKind::WindowManagerState },
};

// Only `tabId` is marked as an id. The table opens this command to pages in tabs, which may name
// just their own tab, while `title` is free text that is compared with nothing.
inline constexpr ArgSpec update_tab_title_inputs[] {
    { "tabId", ArgKind::String, Names::Tab },
    { "title", ArgKind::String },
    { "windowManager", ArgKind::WindowManagerState },
};

// An absent `script` gives an empty optional, which differs from a script that is present but has
// no characters.
inline constexpr ArgSpec inject_webview_script_inputs[] {
    { "tabId", ArgKind::String, Names::Tab },
    { "script", ArgKind::OptionalString },
};

inline constexpr ArgSpec request_reinject_scripts_inputs[] {
    { "tabId", ArgKind::String, Names::Tab },
    { "windowManager", ArgKind::WindowManagerState },
};

// Marked as a web view rather than a tab because the label may belong to a view that is no tab,
// such as the sign-in view `velk-login`.
inline constexpr ArgSpec get_webview_url_inputs[] {
    { "webviewId", ArgKind::String, Names::Webview },
};

inline constexpr ArgSpec change_webview_themes_inputs[] {
    { "theme", ArgKind::String },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec show_webview_inputs[] {
    { "webviewId", ArgKind::String, Names::Webview },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec set_focused_webview_inputs[] {
    { "tabId", ArgKind::String, Names::Tab },
    { "windowManager", ArgKind::WindowManagerState },
};

// `Number` is read into a double, so a level such as 1.25 keeps its fraction; the integer kinds
// could not hold it.
inline constexpr ArgSpec show_zoom_indicator_inputs[] {
    { "zoomLevel", ArgKind::Number },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec refresh_webview_inputs[] {
    { "webviewId", ArgKind::String, Names::Webview },
};

inline constexpr ArgSpec navigate_webview_inputs[] {
    { "webviewId", ArgKind::String, Names::Webview },
    { "action", ArgKind::NavigationActionRecord },
};

// The offsets are doubles and may be fractional or negative; the sizes are unsigned 32-bit
// integers and can be neither. `windowLabel` is marked like `windowId` in other lists: checks go
// by the `Names` value, not by how the key is spelled.
inline constexpr ArgSpec create_tab_webview_inputs[] {
    { "windowLabel", ArgKind::String, Names::Window },
    { "tabId", ArgKind::String, Names::Tab },
    { "url", ArgKind::String },
    { "x", ArgKind::Number },
    { "y", ArgKind::Number },
    { "width", ArgKind::U32 },
    { "height", ArgKind::U32 },
};

inline constexpr ArgSpec inject_toggle_maximize_inputs[] {
    { "windowManager", ArgKind::WindowManagerState },
};

// Takes no id for the new view, as the sign-in view has the fixed label `velk-login`. The geometry
// rows have the same kinds as in `create_tab_webview_inputs`.
inline constexpr ArgSpec create_login_webview_inputs[] {
    { "windowLabel", ArgKind::String, Names::Window },
    { "initialUrl", ArgKind::String },
    { "x", ArgKind::Number },
    { "y", ArgKind::Number },
    { "width", ArgKind::U32 },
    { "height", ArgKind::U32 },
};

inline constexpr ArgSpec navigate_login_webview_inputs[] {
    { "url", ArgKind::String },
};

inline constexpr ArgSpec navigate_login_callback_inputs[] {
    { "callbackUrl", ArgKind::String },
};

inline constexpr ArgSpec navigate_tab_callback_inputs[] {
    { "tabId", ArgKind::String, Names::Tab },
    { "callbackUrl", ArgKind::String },
};

inline constexpr ArgSpec save_download_inputs[] {
    { "data", ArgKind::Bytes },
    { "filename", ArgKind::String },
};

inline constexpr ArgSpec init_chunked_download_inputs[] {
    { "filename", ArgKind::String },
};

// `downloadId` has no `Names` value, since the enum covers tabs, web views and windows only. The
// handler passes the caller's web view label along with it.
inline constexpr ArgSpec append_download_chunk_inputs[] {
    { "downloadId", ArgKind::String },
    { "chunk", ArgKind::Bytes },
};

// The total needs 64 bits: a 32-bit count ends at 4294967295 bytes, one short of 4 GiB.
inline constexpr ArgSpec finalize_chunked_download_inputs[] {
    { "downloadId", ArgKind::String },
    { "filename", ArgKind::String },
    { "totalBytes", ArgKind::U64 },
};

inline constexpr ArgSpec cancel_chunked_download_inputs[] {
    { "downloadId", ArgKind::String },
};

// `position` is plain JSON here, whereas in `attach_tab_inputs` the same key is an optional index.
// Keys are unique within one command, not across commands.
inline constexpr ArgSpec process_file_drop_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "filePaths", ArgKind::Strings },
    { "position", ArgKind::Value },
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec handle_file_drop_inputs[] {
    { "webviewId", ArgKind::String, Names::Webview },
    { "filePaths", ArgKind::Strings },
    { "position", ArgKind::Value },
};

inline constexpr ArgSpec close_all_detached_windows_inputs[] {
    { "windowManager", ArgKind::WindowManagerState },
};

inline constexpr ArgSpec show_notification_inputs[] {
    { "title", ArgKind::String },
    { "state", ArgKind::String },
};

// Text that may be left out, unlike the `data` of `save_download_inputs`, which is bytes.
inline constexpr ArgSpec send_kanto_apps_inputs[] {
    { "data", ArgKind::OptionalString },
};

inline constexpr ArgSpec send_subscription_list_inputs[] {
    { "subscriptions", ArgKind::String },
};

inline constexpr ArgSpec save_environment_url_inputs[] {
    { "environmentUrl", ArgKind::String },
};

inline constexpr ArgSpec emit_download_failed_inputs[] {
    { "url", ArgKind::String },
    { "error", ArgKind::String },
};

inline constexpr ArgSpec emit_open_new_tab_inputs[] {
    { "url", ArgKind::String },
};

inline constexpr ArgSpec emit_open_external_url_inputs[] {
    { "url", ArgKind::String },
};

inline constexpr ArgSpec check_oauth_redirect_inputs[] {
    { "url", ArgKind::String },
};

inline constexpr ArgSpec get_current_url_inputs[] {
    { "windowId", ArgKind::String, Names::Window },
    { "tabId", ArgKind::String, Names::Tab },
    { "windowManager", ArgKind::WindowManagerState },
};

// A record row cannot carry a `Names` value: `arg` stops the build when one is put on anything but
// a string.
inline constexpr ArgSpec generate_deep_link_inputs[] {
    { "tabConfig", ArgKind::TabConfigRecord },
};

} // namespace velk::inputs
