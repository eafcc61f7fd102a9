/*
 * Passes key presses and releases to the shortcut recogniser, using the state that setup
 * registers, and logs a recognised action; events without a key code are dropped.
 */
#include "lib/device_events.hpp"

#include "input/shortcuts.hpp"
#include "runtime/log.hpp"

namespace velk {

void handle_device_event(runtime::App const& app, runtime::DeviceEvent const& event)
{
    if (event.key_code.empty())
        return;
    auto state = app.state<ShortcutState>();
    if (!state)
        return; // before setup
    auto action = process_key_event(*state, app, event.key_code, event.state == runtime::KeyState::Released, event.time);
    if (action)
        runtime::log::info("app_lib", "[Shortcut] Keyboard shortcut detected: " + *action);
}

} // namespace velk
