#include "lib/window_events.hpp"

#include "config/config_state.hpp"
#include "config/config_store.hpp"

#include "runtime/log.hpp"

#include <chrono>
#include <thread>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib";

void save_before_exit(runtime::App const& app)
{
    auto state = app.state<ConfigState>();
    if (!state)
        return;
    // Ends the auto-save thread at its next tick.
    state->request_shutdown();
    if (!state->is_dirty())
        return;
    if (auto saved = save_config(app, state->config()); saved)
        runtime::log::info(log_target, "[Shutdown] Config saved successfully");
    else
        runtime::log::error(log_target, "[Shutdown] Failed to save config: " + saved.error());
}

} // namespace

void handle_window_event(runtime::Window const& window, runtime::WindowEvent const& event)
{
    if (event.kind != runtime::WindowEventKind::Destroyed || window.label() != "main")
        return;
    auto const& app = window.app();
    save_before_exit(app);
    for (auto const& other : app.windows())
        if (other.label() != "main")
            (void)other.close();
    // Gives the close requests a moment to reach the other windows before the loop ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    app.exit(0);
}

} // namespace velk
