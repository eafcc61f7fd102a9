#pragma once
// The window pre-creation thread: waits for "main" (at most 40 looks, 500 ms apart) and then
// builds the settings and updater windows, so that their pages are loaded before the user
// first asks for them. Runs on a thread of its own; never joined.

#include "config/sleeper.hpp"
#include "window_manager/window_manager.hpp"

#include <memory>

namespace velk {

// `sleep` defaults to the thread's real sleep.
void precreate_windows(std::shared_ptr<WindowManager> const& window_manager, Sleeper const& sleep = {});

} // namespace velk
