#include "commands/handlers.hpp"

#include "config/config_commands.hpp"
#include "config/config_state.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> get_app_config(CommandCall const&, ConfigArgs& args)
{
    return velk::get_app_config(*args.state);
}

Result<Json> update_app_config(CommandCall const&, UpdateAppConfigArgs& args)
{
    return velk::update_app_config(*args.state, std::move(args.config));
}

Result<Json> save_app_config_immediate(CommandCall const& call, ConfigArgs& args)
{
    return velk::save_app_config_immediate(call.app(), *args.state);
}

} // namespace velk::handlers
