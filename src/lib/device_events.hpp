#pragma once
// The raw device-event hook: key presses and releases of the program's windows go to the
// shortcut recogniser. Main thread only.

#include "runtime/app.hpp"
#include "runtime/types.hpp"

namespace velk {

void handle_device_event(runtime::App const& app, runtime::DeviceEvent const& event);

} // namespace velk
