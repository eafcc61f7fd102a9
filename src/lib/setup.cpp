#include "lib/setup.hpp"

#include "config/auto_save.hpp"
#include "config/config_state.hpp"
#include "config/config_store.hpp"
#include "cookie_manager/saved_cookies_file.hpp"
#include "download_manager/downloads.hpp"
#include "input/shortcut_state.hpp"
#include "lib/app_pages.hpp"
#include "lib/precreate.hpp"
#include "login_webview/login_webview_state.hpp"
#include "manifest/app_context.hpp"
#include "webview/kept_webviews.hpp"
#include "webview/prepared_tab.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib";
constexpr char const config_log_target[] = "app_lib::config";
constexpr char const log_file_stem[] = "velk-qv";
constexpr std::uint64_t log_file_limit = 50000;

runtime::Result<> open_log_file(runtime::App const& app)
{
    auto folder = TRY(app.system().known_folder(runtime::KnownFolder::AppLog));
    return runtime::log::set_file_target({ folder, log_file_stem, log_file_limit });
}

// A log that cannot be written (a read-only folder or mount) must not keep the program from
// starting: its lines go to standard error then, after one that says why.
void start_logging(runtime::App const& app)
{
    if (auto opened = open_log_file(app); !opened) {
        runtime::log::set_standard_error_target();
        runtime::log::error(log_target, "[Setup] Logging to standard error: " + opened.error());
    }
}

void register_deep_links(runtime::App const& app)
{
    for (auto const& scheme : deep_link_schemes(app.context())) {
        if (auto registered = app.system().register_url_scheme(scheme); !registered) {
            runtime::log::error(log_target, "[DeepLink] Failed to register deep link schemes: " + registered.error());
            return;
        }
    }
    runtime::log::info(log_target, "[DeepLink] Successfully registered deep link schemes");
}

// A save killed while it wrote leaves its temporary file, which may hold the session's
// cookies; the next start removes them before it saves anything itself.
void remove_stale_temporaries(runtime::App const& app)
{
    auto folder = settings_folder(app);
    if (!folder)
        return;
    if (auto removed = remove_stale_settings_temporaries(*folder); !removed)
        runtime::log::warn(config_log_target, "[Config] Failed to remove temporary files: " + removed.error());
    else if (*removed > 0)
        runtime::log::info(config_log_target,
            "[Config] Removed " + std::to_string(*removed) + " temporary files of interrupted saves");
    if (auto path = cookies_file_path(app); path)
        if (auto removed = remove_stale_cookie_temporaries(*path); !removed)
            runtime::log::warn("app_lib::cookie_manager", "Failed to remove temporary files: " + removed.error());
}

// An unreadable settings file is left as it is; the defaults hold until the next save.
AppConfig load_settings(runtime::App const& app)
{
    auto loaded = load_config(app);
    if (!loaded) {
        runtime::log::error(log_target, loaded.error());
        return default_config();
    }
    if (loaded->migrated) {
        runtime::log::info(config_log_target, "[Config] Saving migrated config to disk");
        if (auto saved = save_config(app, loaded->config); !saved)
            runtime::log::error(log_target, saved.error());
    }
    return std::move(loaded->config);
}

void maximize_main(runtime::App const& app)
{
    auto main = app.get_window("main");
    if (!main)
        return;
    if (auto maximized = main->maximize(); maximized)
        runtime::log::info(log_target, "Maximized main window on startup");
    else
        runtime::log::warn(log_target, "Failed to maximize main window on startup: " + maximized.error());
}

} // namespace

runtime::Result<> setup(runtime::App const& app, WindowPrecreation& precreation)
{
    start_logging(app);
    register_deep_links(app);
    downloads::remove_leftover_part_files(app);
    remove_stale_temporaries(app);

    // The settings clock is the loop's, which timers count on too.
    auto config_state = std::make_shared<ConfigState>(load_settings(app), [app] { return app.now(); });
    // The first tick comes a second from now, by which time the state below is registered.
    AutoSave::start(app);
    bool start_maximized = config_state->config().start_maximized;

    auto window_manager = std::make_shared<WindowManager>(app, is_embedded_page);
    window_manager->set_webview_keeper(tab_webview_keeper(app));
    auto shortcut_state = std::make_shared<ShortcutState>();
    auto login_state = std::make_shared<LoginWebviewState>();
    app.manage(config_state);
    app.manage(window_manager);
    app.manage(shortcut_state);
    app.manage(login_state);

    if (start_maximized)
        maximize_main(app);

    // Its web process starts now, beside the sign-in view's.
    prepare_first_tab(app, config_state->config());
    precreation.start(window_manager);
    return {};
}

} // namespace velk
