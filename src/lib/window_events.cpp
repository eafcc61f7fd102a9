#include "lib/window_events.hpp"

#include "config/config_saver.hpp"
#include "config/config_state.hpp"
#include "file_drop/file_drop.hpp"
#include "input/shortcuts.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib";

void save_before_exit(runtime::App const& app)
{
    auto state = app.state<ConfigState>();
    if (!state)
        return;
    // Ends the auto-save at its next tick.
    state->request_shutdown();
    if (!state->is_dirty())
        return;
    if (auto saved = save_current_config(app, *state, MarkSaved::No); saved)
        runtime::log::info(log_target, "[Shutdown] Config saved successfully");
    else
        runtime::log::error(log_target, "[Shutdown] Failed to save config: " + saved.error());
}

} // namespace

void handle_window_event(runtime::Window const& window, runtime::WindowEvent const& event)
{
    if (event.kind == runtime::WindowEventKind::DragDrop)
        file_drop::take_native_drop(window.app(), window.label(), event);
    if (event.kind == runtime::WindowEventKind::Unfocused || event.kind == runtime::WindowEventKind::Destroyed) {
        if (auto shortcuts = window.app().state<ShortcutState>())
            forget_held_keys(*shortcuts);
    }
    if (event.kind != runtime::WindowEventKind::Destroyed)
        return;
    auto const& app = window.app();
    if (window.label() != "main") {
        if (auto manager = app.state<WindowManager>())
            manager->window_destroyed(window.label());
        return;
    }
    save_before_exit(app);
    for (auto const& other : app.windows())
        if (other.label() != "main")
            // The program is leaving: a window that is gone already needs no closing.
            (void)other.close();
    // The close requests are queued on this loop; the exit queued behind them lets them run
    // first.
    if (!app.post([app] { app.exit(0); }))
        app.exit(0);
}

} // namespace velk
