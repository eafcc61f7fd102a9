/*
 * Shows a desktop notification if the user's setting allows it, asking the registered settings
 * state first and the settings file otherwise.
 */
#include "config/notify.hpp"

#include "config/config_state.hpp"
#include "config/config_store.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::config";

bool notifications_enabled(runtime::App const& app)
{
    // The state's record includes changes that are not yet saved, so a switch made a moment ago
    // already counts.
    if (auto state = app.state<ConfigState>())
        return state->config().notifications_enabled;
    // This load may migrate the record, but only the flag is used and nothing is written back.
    auto loaded = load_config(app);
    if (!loaded) {
        runtime::log::warn(log_target, "Error reading config, defaulting to enabled: " + loaded.error());
        return true;
    }
    return loaded->config.notifications_enabled;
}

} // namespace

runtime::Result<> notify_if_enabled(runtime::App const& app, std::string const& title, std::string const& body)
{
    // A suppressed notification is a success, so the caller cannot tell it from a shown one.
    if (!notifications_enabled(app))
        return {};
    if (auto shown = app.system().show_notification(title, body); !shown)
        return runtime::fail("Failed to show notification: " + shown.error());
    return {};
}

} // namespace velk
