/*
 * Translates the hardware keycode of a key event into the DOM's name for the physical key. The
 * keycode is shifted down to its evdev number, which is then searched for in a constant table.
 * Keys are named by position, whatever the keyboard layout: "KeyQ" is the same key even where it
 * types another letter. The names returned are views of string literals, so they stay valid for
 * the whole run.
 */
#include "key_codes.hpp"

#include <array>
#include <utility>

namespace runtime::gtk {

namespace {

// Linux evdev key numbers (linux/input-event-codes.h) and their DOM code names.
constexpr std::array<std::pair<unsigned, std::string_view>, 106> evdev_codes { {
    { 1, "Escape" }, { 2, "Digit1" }, { 3, "Digit2" }, { 4, "Digit3" }, { 5, "Digit4" },
    { 6, "Digit5" }, { 7, "Digit6" }, { 8, "Digit7" }, { 9, "Digit8" }, { 10, "Digit9" },
    { 11, "Digit0" }, { 12, "Minus" }, { 13, "Equal" }, { 14, "Backspace" }, { 15, "Tab" },
    { 16, "KeyQ" }, { 17, "KeyW" }, { 18, "KeyE" }, { 19, "KeyR" }, { 20, "KeyT" },
    { 21, "KeyY" }, { 22, "KeyU" }, { 23, "KeyI" }, { 24, "KeyO" }, { 25, "KeyP" },
    { 26, "BracketLeft" }, { 27, "BracketRight" }, { 28, "Enter" }, { 29, "ControlLeft" },
    { 30, "KeyA" }, { 31, "KeyS" }, { 32, "KeyD" }, { 33, "KeyF" }, { 34, "KeyG" },
    { 35, "KeyH" }, { 36, "KeyJ" }, { 37, "KeyK" }, { 38, "KeyL" }, { 39, "Semicolon" },
    { 40, "Quote" }, { 41, "Backquote" }, { 42, "ShiftLeft" }, { 43, "Backslash" },
    { 44, "KeyZ" }, { 45, "KeyX" }, { 46, "KeyC" }, { 47, "KeyV" }, { 48, "KeyB" },
    { 49, "KeyN" }, { 50, "KeyM" }, { 51, "Comma" }, { 52, "Period" }, { 53, "Slash" },
    { 54, "ShiftRight" }, { 55, "NumpadMultiply" }, { 56, "AltLeft" }, { 57, "Space" },
    { 58, "CapsLock" }, { 59, "F1" }, { 60, "F2" }, { 61, "F3" }, { 62, "F4" }, { 63, "F5" },
    { 64, "F6" }, { 65, "F7" }, { 66, "F8" }, { 67, "F9" }, { 68, "F10" }, { 69, "NumLock" },
    { 70, "ScrollLock" }, { 71, "Numpad7" }, { 72, "Numpad8" }, { 73, "Numpad9" },
    { 74, "NumpadSubtract" }, { 75, "Numpad4" }, { 76, "Numpad5" }, { 77, "Numpad6" },
    { 78, "NumpadAdd" }, { 79, "Numpad1" }, { 80, "Numpad2" }, { 81, "Numpad3" },
    { 82, "Numpad0" }, { 83, "NumpadDecimal" }, { 86, "IntlBackslash" }, { 87, "F11" },
    { 88, "F12" }, { 96, "NumpadEnter" }, { 97, "ControlRight" }, { 98, "NumpadDivide" },
    { 99, "PrintScreen" }, { 100, "AltRight" }, { 102, "Home" }, { 103, "ArrowUp" },
    { 104, "PageUp" }, { 105, "ArrowLeft" }, { 106, "ArrowRight" }, { 107, "End" },
    { 108, "ArrowDown" }, { 109, "PageDown" }, { 110, "Insert" }, { 111, "Delete" },
    { 117, "NumpadEqual" }, { 119, "Pause" }, { 125, "MetaLeft" }, { 126, "MetaRight" },
    { 127, "ContextMenu" },
} };

constexpr unsigned x11_keycode_offset = 8;

} // namespace

std::optional<std::string_view> dom_code_for_keycode(unsigned hardware_keycode)
{
    // Without this check the unsigned subtraction would wrap: 3 - 8 becomes a huge number instead
    // of a negative one.
    if (hardware_keycode < x11_keycode_offset)
        return std::nullopt;
    // Keycode 38, for example, gives 30, which is "KeyA".
    unsigned evdev = hardware_keycode - x11_keycode_offset;
    // The numbers have gaps, so the table is searched, not indexed; keycode 92 gives 84, which is
    // not listed. The array's declared size must match its entries: a larger one would be padded
    // with { 0, "" }, and keycode 8 would get an empty name instead of none.
    for (auto const& [code, name] : evdev_codes)
        if (code == evdev)
            return name;
    return std::nullopt;
}

} // namespace runtime::gtk
