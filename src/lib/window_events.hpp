#pragma once
// The window-event hook: when "main" is destroyed the program saves unsaved settings,
// closes its other windows and exits with code 0. Every other event is ignored. Runs on
// the main thread.

#include "runtime/app.hpp"
#include "runtime/types.hpp"

namespace velk {

void handle_window_event(runtime::Window const& window, runtime::WindowEvent const& event);

} // namespace velk
