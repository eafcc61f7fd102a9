#include "lib/precreate.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib";
constexpr int max_looks = 40;
constexpr std::chrono::milliseconds look_interval { 500 };

bool wait_for_main(runtime::App const& app, Sleeper const& sleep)
{
    for (int look = 0; look < max_looks; ++look) {
        if (app.get_window("main"))
            return true;
        sleep_with(sleep, look_interval);
    }
    return false;
}

} // namespace

void precreate_windows(std::shared_ptr<WindowManager> const& window_manager, Sleeper const& sleep)
{
    if (!wait_for_main(window_manager->app_handle(), sleep)) {
        runtime::log::warn(log_target, "[Setup] Main window not ready after 20 seconds, skipping window pre-creation");
        return;
    }
    if (auto opened = window_manager->open_settings_window(); opened)
        runtime::log::info(log_target, "[Setup] Settings window pre-created successfully");
    else
        runtime::log::error(log_target, "[Setup] Failed to pre-create settings window: " + opened.error());
    if (auto opened = window_manager->open_updater_window(); opened)
        runtime::log::info(log_target, "[Setup] Updater window pre-created successfully");
    else
        runtime::log::error(log_target, "[Setup] Failed to pre-create updater window: " + opened.error());
}

} // namespace velk
