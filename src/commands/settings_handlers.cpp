#include "commands/handlers.hpp"

#include "config/config_commands.hpp"
#include "config/config_state.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> get_app_config(CommandCall const& call)
{
    auto state = TRY(call.state<ConfigState>("state"));
    return velk::get_app_config(*state);
}

Result<Json> update_app_config(CommandCall const& call)
{
    auto state = TRY(call.state<ConfigState>("state"));
    auto config = TRY(call.app_config("config"));
    return velk::update_app_config(*state, std::move(config));
}

Result<Json> save_app_config_immediate(CommandCall const& call)
{
    auto state = TRY(call.state<ConfigState>("state"));
    return velk::save_app_config_immediate(call.app(), *state);
}

} // namespace velk::handlers
