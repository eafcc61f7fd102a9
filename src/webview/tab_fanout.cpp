/*
 * Runs one piece of JavaScript in many tab web views and gathers the failures into a single
 * result. The public functions choose the script and take a list of tab ids from the window
 * manager; fan_out then looks up the web views one by one and evaluates it. A failing tab does not
 * keep the script from the tabs after it, so an error result can mean that some tabs did get it.
 */
#include "webview/tab_fanout.hpp"

#include "webview/tab_script.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <charconv>
#include <functional>
#include <vector>

namespace velk {

std::string_view const THEME_SCRIPT_LIGHT
    = "velkApp.dev.services.state.update({userColorScheme: 'light'}); velkApp.dev.services.state.saveColorScheme()";
std::string_view const THEME_SCRIPT_DARK
    = "velkApp.dev.services.state.update({userColorScheme: 'dark'}); velkApp.dev.services.state.saveColorScheme()";

// The override answers with a resolved promise, so page code that waits on its request goes on.
// The listener acts on entry only: on leaving, fullscreenElement is null.
std::string_view const FULLSCREEN_SCRIPT = R"(document.addEventListener('fullscreenchange', function () {
  if (document.fullscreenElement) {
    window.__VELK__.invoke('toggle_maximize');
  }
});
Element.prototype.requestFullscreen = function () {
  window.__VELK__.invoke('toggle_maximize');
  return Promise.resolve();
};
console.log('VELK Desktop: Toggle maximize JS injection complete');
)";

namespace {

// Evaluates `script_for(id)` in the web view of each tab; `failure` + id + ": " + cause
// for each that fails, joined.
runtime::Result<> fan_out(runtime::App const& app, std::vector<std::string> const& ids, std::string const& failure,
    std::function<std::string(std::string const& id)> const& script_for,
    std::function<void(runtime::Webview const&)> const& after = {})
{
    std::vector<std::string> failures;
    for (auto const& id : ids) {
        auto webview = app.get_webview(id);
        if (!webview)
            continue;
        if (auto done = webview->eval(script_for(id)); !done)
            failures.push_back(failure + id + ": " + done.error());
        // Runs even when the evaluation failed, so a theme change still reaches the tab's later
        // documents.
        if (after)
            after(*webview);
    }
    if (failures.empty())
        return {};
    return runtime::fail(fmt::format("{}", fmt::join(failures, "; ")));
}

} // namespace

std::string zoom_level_text(double level)
{
    // Holds any finite double in fixed form: the largest has 309 digits, and the smallest, 5e-324,
    // takes 326 characters.
    std::array<char, 400> buffer {};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), level, std::chars_format::fixed);
    if (error != std::errc {})
        return "1";
    return std::string(buffer.data(), end);
}

std::string zoom_indicator_script(double level)
{
    // The test makes this a no-op in a document that has not defined the indicator. Level 1.1
    // calls it with 1.1.
    return "if (window.__showZoomIndicator) { window.__showZoomIndicator(" + zoom_level_text(level) + "); }";
}

runtime::Result<> change_webview_themes(runtime::App const& app, WindowManager const& manager, std::string const& theme)
{
    if (theme != "light" && theme != "dark")
        return runtime::fail("Invalid theme: " + theme);
    // The check above has to come first: here anything but "dark" would pick the light script.
    std::string const script(theme == "dark" ? THEME_SCRIPT_DARK : THEME_SCRIPT_LIGHT);
    return fan_out(app, manager.tab_ids(false), "Failed to execute JavaScript in webview ",
        [&](std::string const&) { return script; },
        [&](runtime::Webview const& webview) {
            // The next documents of the tab start in the new theme.
            if (auto filled = fill_tab_script(webview.label(), theme))
                // A view that went meanwhile has no next document.
                (void)webview.set_document_script(*filled);
        });
}

runtime::Result<> show_zoom_indicator(runtime::App const& app, WindowManager const& manager, double level)
{
    auto const script = zoom_indicator_script(level);
    return fan_out(app, manager.tab_ids(true), "Failed to show zoom indicator in webview ",
        [&](std::string const&) { return script; });
}

runtime::Result<> inject_toggle_maximize(runtime::App const& app, WindowManager const& manager)
{
    return fan_out(app, manager.tab_ids(false), "Failed to execute JavaScript in webview ",
        [](std::string const&) { return std::string(FULLSCREEN_SCRIPT); });
}

} // namespace velk
