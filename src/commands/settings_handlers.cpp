/*
 * Connects the settings commands to the managed settings state that arrives in their arguments.
 * Reading and saving pass straight through, while an update also tells the prepared tab about the
 * new settings.
 */
#include "commands/handlers.hpp"

#include "config/config_commands.hpp"
#include "config/config_state.hpp"
#include "webview/prepared_tab.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> get_app_config(CommandCall const&, ConfigArgs& args)
{
    return velk::get_app_config(*args.state);
}

Result<Json> update_app_config(CommandCall const& call, UpdateAppConfigArgs& args)
{
    auto reply = velk::update_app_config(*args.state, std::move(args.config));
    // Must follow the update: args.config has been moved from, so the settings are read back from
    // the state.
    prepared_tab_settings_changed(call.app(), args.state->config());
    return reply;
}

Result<Json> save_app_config_immediate(CommandCall const& call, ConfigArgs& args)
{
    return velk::save_app_config_immediate(call.app(), *args.state);
}

} // namespace velk::handlers
