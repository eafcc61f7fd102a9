#pragma once
// Every save of the managed settings goes through here: the auto-save, the immediate save
// a page asks for and the save at shutdown. The copy is taken under the state's save lock,
// so saves are written in the order their copies were taken. Safe from any thread.

#include "config/config_state.hpp"

#include "runtime/app.hpp"
#include "runtime/result.hpp"

namespace velk {

enum class MarkSaved {
    Yes, // clears the dirty flag (unless a change came after the copy) and sets the last save
    No,  // leaves both alone, as the save at shutdown does
};

// Writes the current record with save_config; fails with its text.
runtime::Result<> save_current_config(runtime::App const& app, ConfigState& state, MarkSaved mark);

} // namespace velk
