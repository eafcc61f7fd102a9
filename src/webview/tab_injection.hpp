#pragma once
// How the tab script reaches a tab's documents by evaluation: on demand, on a page's request
// after it unloads (a schedule of attempts), and once after a tab opens, as soon as its web
// view exists. Every document already gets the script natively as it starts (the tab web
// view's document script); these evaluations are the second way in, and the script's
// marker makes a repeat harmless. The schedules run on the main loop's timers, so nothing
// sleeps and nothing outlives the loop. Safe from any thread.

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <optional>
#include <string>

namespace velk {

// The template filled for `tab_id` with the theme word of the settings file as it is now.
// Fails with "Invalid tab id: " + id.
[[nodiscard]] runtime::Result<std::string> filled_tab_script(runtime::App const& app, std::string const& tab_id);

// Evaluates `script`, or the filled template when there is none, in the web view labelled
// `tab_id`. "Webview not found for injection: " + id, "Failed to inject script into " + id +
// ": " + cause.
runtime::Result<> inject_webview_script(runtime::App const& app, std::string const& tab_id,
    std::optional<std::string> const& script);

// Up to ten attempts to evaluate the filled template in the web view labelled `tab_id`,
// attempt n coming 300 ms times n after the one before; the first one handed to the web
// view ends them. Logs each miss and the final failure. Returns at once.
runtime::Result<> request_reinject_scripts(runtime::App const& app, std::string const& tab_id);

// After a tab has opened: polls every 50 ms, for at most 5 s, until the web view labelled
// `tab_id` exists and has an address, then evaluates the filled template there once, unless
// the tab has been closed meanwhile. Each outcome is logged. Returns at once.
void wait_and_inject_tab_script(runtime::App const& app, std::string const& tab_id);

} // namespace velk
