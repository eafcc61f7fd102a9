#pragma once
// What the program does before a restart replaces it (after an update): unsaved settings
// are written, since the auto-save would never get to them.

#include "runtime/app.hpp"
#include "runtime/result.hpp"

namespace velk {

// Saves the settings when they hold unsaved changes. A failure is the restart's failure.
runtime::Result<> save_settings_before_restart(runtime::App const& app);

} // namespace velk
