#pragma once
// The keyboard-shortcut recogniser: turns the raw key presses and releases of the program's
// windows into "keyboard-shortcut" events for the web interface. Runs on the main thread,
// where the device-event hook delivers keys; takes the shortcut state's locks before any of
// the window manager's, one window-manager lock at a time.

#include "input/shortcut_state.hpp"
#include "shared/native_event.hpp"

#include "runtime/app.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <optional>
#include <string>

namespace velk {

class WindowManager;

// The payload of "keyboard-shortcut", written with its keys in this order.
struct ShortcutPayload {
    std::string action;
    std::string window_id;
    std::string tab_side; // "LEFT" or "RIGHT"
};
inline constexpr events::Field<ShortcutPayload> keyboard_shortcut_fields[] {
    events::member<&ShortcutPayload::action>("action"),
    events::member<&ShortcutPayload::window_id>("window_id"),
    events::member<&ShortcutPayload::tab_side>("tab_side"),
};
inline constexpr events::Event<ShortcutPayload> keyboard_shortcut { "keyboard-shortcut", keyboard_shortcut_fields };

// Feeds one key event to the recogniser; the action it sent, if any. `at` is when the key
// moved, by the desktop's clock; without it the event counts no pause.
std::optional<std::string> process_key_event(ShortcutState& state, runtime::App const& app, std::string const& code,
    bool released, std::optional<ShortcutState::KeyTime> at);

// Forgets the keys held and the actions sent: the window that had the keyboard lost it or
// went, and the releases of the keys held there go elsewhere or nowhere (a Control whose
// release went with a window closed by Ctrl+W would make the next W close a tab).
void forget_held_keys(ShortcutState& state);

// Whether "main" holds more than one tab in its two panes together; nothing when the table
// has no entry "main".
[[nodiscard]] std::optional<bool> main_has_multiple_tabs(WindowManager& window_manager);

runtime::Result<> emit_keyboard_shortcut(runtime::App const& app, ShortcutPayload const& payload);

} // namespace velk
