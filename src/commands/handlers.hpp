#pragma once
// The program's commands: each command's argument struct, the one declaration of its
// inputs (command_args.hpp), and its handler, which gets the struct read from the call,
// runs the command's body and gives its JSON reply or its failure text. A command without
// inputs has a handler of the call alone.

#include "commands/command_args.hpp"
#include "commands/command_call.hpp"
#include "config/app_config.hpp"
#include "integration/page_rates.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velk {

namespace handlers {

// A hosted page gets what it asks for at a rate a person could produce; the shell's own
// pages are not counted.
runtime::Result<> admit(CommandCall const&, PageAction);

// Commands of the window manager alone.
struct ManagerArgs {
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<ManagerArgs> fields[] {
        arg<&ManagerArgs::manager>("windowManager"),
    };
};

// Commands of one window.
struct WindowArgs {
    std::string window_id;
    std::shared_ptr<WindowManager> manager;
    static constexpr ArgField<WindowArgs> fields[] {
        arg<&WindowArgs::window_id>("windowId", Names::Window),
        arg<&WindowArgs::manager>("windowManager"),
    };
};

// Settings.
struct ConfigArgs {
    std::shared_ptr<ConfigState> state;
    static constexpr ArgField<ConfigArgs> fields[] {
        arg<&ConfigArgs::state>("state"),
    };
};
struct UpdateAppConfigArgs {
    std::shared_ptr<ConfigState> state;
    AppConfig config;
    static constexpr ArgField<UpdateAppConfigArgs> fields[] {
        arg<&UpdateAppConfigArgs::state>("state"),
        arg<&UpdateAppConfigArgs::config>("config"),
    };
};
runtime::Result<runtime::Json> get_app_config(CommandCall const&, ConfigArgs&);
runtime::Result<runtime::Json> update_app_config(CommandCall const&, UpdateAppConfigArgs&);
runtime::Result<runtime::Json> save_app_config_immediate(CommandCall const&, ConfigArgs&);

// Windows.
struct CreateWindowArgs {
    std::string window_type;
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
runtime::Result<runtime::Json> show_window(CommandCall const&);
runtime::Result<runtime::Json> toggle_maximize(CommandCall const&);

// Tabs.
runtime::Result<runtime::Json> open_tab(CommandCall const&);
runtime::Result<runtime::Json> close_tab(CommandCall const&);
runtime::Result<runtime::Json> close_all_tabs(CommandCall const&);
runtime::Result<runtime::Json> set_active_tab(CommandCall const&);
runtime::Result<runtime::Json> update_tab_title(CommandCall const&);

// Tab moves between panes and windows.
runtime::Result<runtime::Json> attach_tab(CommandCall const&);
runtime::Result<runtime::Json> detach_tab(CommandCall const&);
runtime::Result<runtime::Json> reorder_tabs(CommandCall const&);
runtime::Result<runtime::Json> move_tab_to_pane(CommandCall const&);
runtime::Result<runtime::Json> update_tab_pane(CommandCall const&);

// Tab web views.
runtime::Result<runtime::Json> inject_webview_script(CommandCall const&);
runtime::Result<runtime::Json> request_reinject_scripts(CommandCall const&);
runtime::Result<runtime::Json> get_webview_url(CommandCall const&);
runtime::Result<runtime::Json> change_webview_themes(CommandCall const&);
runtime::Result<runtime::Json> show_webview(CommandCall const&);
runtime::Result<runtime::Json> close_share_dialog_on_webview_click(CommandCall const&);
runtime::Result<runtime::Json> set_focused_webview(CommandCall const&);
runtime::Result<runtime::Json> show_zoom_indicator(CommandCall const&);
runtime::Result<runtime::Json> refresh_webview(CommandCall const&);
runtime::Result<runtime::Json> navigate_webview(CommandCall const&);
runtime::Result<runtime::Json> create_tab_webview(CommandCall const&);
runtime::Result<runtime::Json> inject_toggle_maximize(CommandCall const&);

// Sign-in web view.
runtime::Result<runtime::Json> create_login_webview(CommandCall const&);
runtime::Result<runtime::Json> navigate_login_webview(CommandCall const&);
runtime::Result<runtime::Json> navigate_login_callback(CommandCall const&);
runtime::Result<runtime::Json> navigate_tab_callback(CommandCall const&);
runtime::Result<runtime::Json> show_login_webview(CommandCall const&);
runtime::Result<runtime::Json> hide_login_webview(CommandCall const&);
runtime::Result<runtime::Json> close_login_webview(CommandCall const&);
runtime::Result<runtime::Json> get_login_redirect_state(CommandCall const&);
runtime::Result<runtime::Json> clear_login_redirect_state(CommandCall const&);

// Downloads.
runtime::Result<runtime::Json> save_download(CommandCall const&);
runtime::Result<runtime::Json> init_chunked_download(CommandCall const&);
runtime::Result<runtime::Json> append_download_chunk(CommandCall const&);
runtime::Result<runtime::Json> finalize_chunked_download(CommandCall const&);
runtime::Result<runtime::Json> cancel_chunked_download(CommandCall const&);
runtime::Result<runtime::Json> open_downloads_folder(CommandCall const&);

// Cookies.
runtime::Result<runtime::Json> save_cookies(CommandCall const&);
runtime::Result<runtime::Json> restore_cookies(CommandCall const&);
runtime::Result<runtime::Json> clear_cookies(CommandCall const&);

// File drops.
runtime::Result<runtime::Json> process_file_drop(CommandCall const&);
runtime::Result<runtime::Json> handle_file_drop(CommandCall const&);

// Integration and navigation relays.
runtime::Result<runtime::Json> close_all_detached_windows(CommandCall const&);
runtime::Result<runtime::Json> show_notification(CommandCall const&);
runtime::Result<runtime::Json> send_kanto_apps(CommandCall const&);
runtime::Result<runtime::Json> send_subscription_list(CommandCall const&);
runtime::Result<runtime::Json> save_environment_url(CommandCall const&);
runtime::Result<runtime::Json> emit_download_failed(CommandCall const&);
runtime::Result<runtime::Json> emit_open_new_tab(CommandCall const&);
runtime::Result<runtime::Json> emit_open_external_url(CommandCall const&);
runtime::Result<runtime::Json> check_oauth_redirect(CommandCall const&);
runtime::Result<runtime::Json> get_current_url(CommandCall const&);
runtime::Result<runtime::Json> generate_deep_link(CommandCall const&);

// Logs export.
runtime::Result<runtime::Json> export_logs(CommandCall const&);

} // namespace handlers
} // namespace velk
