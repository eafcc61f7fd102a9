#pragma once
// Names physical keys as the DOM's KeyboardEvent.code does, from GDK's hardware keycode
// (evdev numbering plus 8, as Xorg and Xvfb deliver it and as Wayland compositors' keymaps
// number their keys). Safe from any thread.

#include <optional>
#include <string_view>

namespace runtime::gtk {

[[nodiscard]] std::optional<std::string_view> dom_code_for_keycode(unsigned hardware_keycode);

} // namespace runtime::gtk
