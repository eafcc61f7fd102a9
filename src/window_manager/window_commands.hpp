#pragma once
// The window commands whose bodies are more than one call into the WindowManager: the
// settings and updater windows brought forward, the updater closed, and the calling window
// shown or maximised. Each runs in the call that delivers it.

#include "runtime/app.hpp"
#include "runtime/result.hpp"
#include "window_manager/window_manager.hpp"

namespace velk {

// Build or bring forward the window, then show and focus it, also when it was just built
// hidden.
runtime::Result<> open_settings_window_command(WindowManager& manager);
runtime::Result<> open_updater_window_command(WindowManager& manager);

// Closes "updater" when it exists; the window table is not touched.
runtime::Result<> close_updater_window(WindowManager& manager);

// Shows the window, then gives it the focus.
runtime::Result<> show_window(runtime::Window const& window);
// Maximises a window that is not maximised and restores one that is.
runtime::Result<> toggle_maximize(runtime::Window const& window);

} // namespace velk
