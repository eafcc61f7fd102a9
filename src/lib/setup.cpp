#include "lib/setup.hpp"

#include "config/auto_save.hpp"
#include "config/config_store.hpp"
#include "input/shortcut_state.hpp"
#include "lib/precreate.hpp"
#include "login_webview/login_webview_state.hpp"
#include "manifest/app_context.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <system_error>
#include <thread>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib";
constexpr char const config_log_target[] = "app_lib::config";
constexpr char const log_file_stem[] = "velk-qv";
constexpr std::uint64_t log_file_limit = 50000;

runtime::Result<> start_logging(runtime::App const& app)
{
    auto folder = TRY(app.system().known_folder(runtime::KnownFolder::AppLog));
    return runtime::log::set_file_target({ folder, log_file_stem, log_file_limit });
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

template<typename Body>
runtime::Result<> start_detached(Body body)
{
    try {
        std::thread(std::move(body)).detach();
    } catch (std::system_error const& error) {
        return runtime::fail(std::string("failed to spawn thread: ") + error.what());
    }
    return {};
}

runtime::Result<> run_setup(runtime::App const& app, SetupOptions const& options)
{
    TRY_VOID(start_logging(app));
    register_deep_links(app);

    auto config_state = std::make_shared<ConfigState>(load_settings(app), options.clock);
    // The saver's first look for the state comes after its first sleep, by which time the
    // state below is registered.
    TRY_VOID(start_detached([app, sleep = options.auto_save_sleep] { auto_save_loop(app, sleep); }));
    bool start_maximized = config_state->config().start_maximized;

    auto window_manager = std::make_shared<WindowManager>(app);
    auto shortcut_state = std::make_shared<ShortcutState>();
    auto login_state = std::make_shared<LoginWebviewState>();
    app.manage(config_state);
    app.manage(window_manager);
    app.manage(shortcut_state);
    app.manage(login_state);

    if (start_maximized)
        maximize_main(app);

    TRY_VOID(start_detached(
        [window_manager, sleep = options.precreate_sleep] { precreate_windows(window_manager, sleep); }));
    return {};
}

} // namespace

runtime::Result<> setup(runtime::App const& app)
{
    return run_setup(app, SetupOptions {});
}

runtime::SetupHook make_setup(SetupOptions options)
{
    return [options = std::move(options)](runtime::App const& app) { return run_setup(app, options); };
}

} // namespace velk
