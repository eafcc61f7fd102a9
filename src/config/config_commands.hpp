#pragma once
// The three settings commands, as plain functions of the managed settings state; the
// command dispatcher reads their arguments and routes them. They run on the main thread.

#include "config/app_config.hpp"
#include "config/config_state.hpp"

#include "runtime/app.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace velk {

// A copy of the current record as a JSON object in file order.
[[nodiscard]] runtime::Json get_app_config(ConfigState const& state);

// Replaces the whole record (no merge) and marks it dirty; nothing is written to disk.
// The dispatcher reads `config` with app_config_from_json before calling this.
runtime::Json update_app_config(ConfigState& state, AppConfig config);

// Writes the current record now; on success marks it saved. Fails with save_config's text.
runtime::Result<runtime::Json> save_app_config_immediate(runtime::App const& app, ConfigState& state);

} // namespace velk
