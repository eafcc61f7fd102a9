/*
 * Carries out the settings commands on the state: reading copies the record, updating changes
 * memory only, and saving writes to disk.
 */
#include "config/config_commands.hpp"

#include "config/config_saver.hpp"

#include <utility>

namespace velk {

runtime::Json get_app_config(ConfigState const& state)
{
    return app_config_to_json(state.config());
}

runtime::Json update_app_config(ConfigState& state, AppConfig config)
{
    state.replace(std::move(config));
    return nullptr;
}

runtime::Result<runtime::Json> save_app_config_immediate(runtime::App const& app, ConfigState& state)
{
    // A failed write returns here, before the record is marked saved, so it stays dirty.
    TRY_VOID(save_current_config(app, state, MarkSaved::Yes));
    return runtime::Json(nullptr);
}

} // namespace velk
