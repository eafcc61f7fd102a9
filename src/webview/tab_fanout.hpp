#pragma once
// Scripts for every tab web view at once: the colour theme, the zoom indicator and the
// full-screen rule. The tab ids are copied from the window table and the lock released
// before any web view is reached; a tab without a web view is skipped. Safe from any thread.

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <string>
#include <string_view>

namespace velk {

class WindowManager;

// The zoom level in the shortest decimal form that reads back the same, never in exponent
// form and without a trailing ".0": 1 -> "1", 1.1 -> "1.1".
[[nodiscard]] std::string zoom_level_text(double level);
[[nodiscard]] std::string zoom_indicator_script(double level);

extern std::string_view const THEME_SCRIPT_LIGHT;
extern std::string_view const THEME_SCRIPT_DARK;
extern std::string_view const FULLSCREEN_SCRIPT;

// "light" or "dark" to every tab, active or not; anything else fails with "Invalid theme: "
// + theme and reaches none. Documents that start later get the template filled with the new
// word. Failures: "Failed to execute JavaScript in webview " + id + ": " + cause, joined.
runtime::Result<> change_webview_themes(runtime::App const& app, WindowManager const& manager, std::string const& theme);

// The indicator in every active tab. Failures: "Failed to show zoom indicator in webview "
// + id + ": " + cause, joined.
runtime::Result<> show_zoom_indicator(runtime::App const& app, WindowManager const& manager, double level);

// FULLSCREEN_SCRIPT in every tab. Failures as for the theme.
runtime::Result<> inject_toggle_maximize(runtime::App const& app, WindowManager const& manager);

} // namespace velk
