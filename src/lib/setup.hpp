#pragma once
// The setup hook: the log file, the deep-link scheme registration, the settings with their
// auto-save, the four managed states, maximising "main", a returning user's first tab made
// ahead (webview/prepared_tab.hpp) and the window pre-creation. Runs once on the main
// thread when the event loop starts, after "main" exists.

#include "lib/precreate.hpp"

#include "runtime/app.hpp"
#include "runtime/result.hpp"

namespace velk {

// Never fails: a log file that cannot be opened gives way to standard error.
runtime::Result<> setup(runtime::App const& app, WindowPrecreation& precreation);

} // namespace velk
