/*
 * Carries out window commands as short sequences of runtime calls, turning the failure of a
 * required step into an error text for the caller. The settings and updater commands first let the
 * manager find or build the window, then look it up again by label to show and focus it. The
 * remaining functions act directly on one window.
 */
#include "window_manager/window_commands.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>

namespace velk {

using runtime::Result;

namespace {

constexpr char const log_target[] = "app_lib::window_manager";

// A window that is gone counts as success. A failed show is just a warning and focusing is still
// tried; a failed focus is the error returned.
Result<> show_and_focus(runtime::App const& app, char const* label)
{
    auto window = app.get_window(label);
    if (!window)
        return {};
    if (auto shown = window->show(); !shown)
        runtime::log::warn(log_target, fmt::format("Failed to show {} window: {}", label, shown.error()));
    if (auto focused = window->set_focus(); !focused)
        return runtime::fail(fmt::format("Failed to focus {} window: {}", label, focused.error()));
    return {};
}

} // namespace

Result<> open_settings_window_command(WindowManager& manager)
{
    // A window that could not be built ends the command here, before the lookup. One just built
    // has `visible` off, so the show that follows is what reveals it.
    TRY_VOID(manager.open_settings_window());
    return show_and_focus(manager.app_handle(), "settings");
}

Result<> open_updater_window_command(WindowManager& manager)
{
    TRY_VOID(manager.open_updater_window());
    return show_and_focus(manager.app_handle(), "updater");
}

Result<> close_updater_window(WindowManager& manager)
{
    // Closing is idempotent: without an updater window there is nothing to do and the reply is
    // success.
    auto window = manager.app_handle().get_window("updater");
    if (!window)
        return {};
    if (auto closed = window->close(); !closed)
        return runtime::fail("Failed to close updater window: " + closed.error());
    return {};
}

Result<> show_window(runtime::Window const& window)
{
    if (auto shown = window.show(); !shown)
        return runtime::fail("Failed to show window: " + shown.error());
    if (auto focused = window.set_focus(); !focused)
        return runtime::fail("Failed to set focus: " + focused.error());
    return {};
}

Result<> toggle_maximize(runtime::Window const& window)
{
    // The state is read first, and a failed read returns before the window is changed.
    auto maximized = window.is_maximized();
    if (!maximized)
        return runtime::fail("Failed to get window maximize state: " + maximized.error());
    if (*maximized) {
        if (auto done = window.unmaximize(); !done)
            return runtime::fail("Failed to unmaximize window: " + done.error());
        return {};
    }
    if (auto done = window.maximize(); !done)
        return runtime::fail("Failed to maximize window: " + done.error());
    return {};
}

} // namespace velk
