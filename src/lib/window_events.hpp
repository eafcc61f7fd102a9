#pragma once
// The window-event hook. When "main" is destroyed the program saves unsaved settings, asks
// its other windows to close and exits with code 0 once those requests have been handled;
// when another window is destroyed its entry leaves the window table. Every other event is
// ignored. Runs on the main thread.

#include "runtime/app.hpp"
#include "runtime/types.hpp"

namespace velk {

void handle_window_event(runtime::Window const& window, runtime::WindowEvent const& event);

} // namespace velk
