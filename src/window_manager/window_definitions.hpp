#pragma once
// The definitions of the windows this module builds: the settings and updater windows,
// which exist once, and the windows of create_window. Pure functions.

#include "runtime/types.hpp"
#include "window_manager/window_options.hpp"

#include <string>

namespace velk {

// One of the two windows that exist once and are built ahead of use.
struct SingletonWindow {
    char const* noun; // "settings" or "updater", as the log lines and texts name it
    runtime::WindowDef (*definition)();
};

[[nodiscard]] runtime::WindowDef settings_definition();
[[nodiscard]] runtime::WindowDef updater_definition();

inline constexpr SingletonWindow settings_window { "settings", settings_definition };
inline constexpr SingletonWindow updater_window { "updater", updater_definition };

// A window of create_window: full-screen on the current monitor, or at its size, placed at
// its position or else centred.
[[nodiscard]] runtime::WindowDef created_window_definition(std::string const& label, WindowOptions const& options);

} // namespace velk
