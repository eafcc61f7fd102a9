#include "lib/before_restart.hpp"

#include "config/config_saver.hpp"
#include "config/config_state.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib";

} // namespace

runtime::Result<> save_settings_before_restart(runtime::App const& app)
{
    auto state = app.state<ConfigState>();
    if (!state)
        return {};
    if (!state->is_dirty())
        return {};
    // Through the one save path, so that it lands in order with an auto-save under way.
    if (auto saved = save_current_config(app, *state, MarkSaved::Yes); !saved) {
        runtime::log::error(log_target, "[Restart] Failed to save config: " + saved.error());
        return runtime::fail("Failed to save the settings: " + saved.error());
    }
    runtime::log::info(log_target, "[Restart] Config saved before restart");
    return {};
}

} // namespace velk
