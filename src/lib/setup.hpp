#pragma once
// The setup hook: the log file, the deep-link scheme registration, the settings with their
// auto-save thread, the four managed states, maximising "main" and the window pre-creation
// thread. Runs once on the main thread when the event loop starts, after "main" exists.

#include "config/config_state.hpp"
#include "config/sleeper.hpp"

#include "runtime/app.hpp"
#include "runtime/builder.hpp"
#include "runtime/result.hpp"

namespace velk {

// Replacements for the background threads' waits and the settings clock; tests use them.
// Empty members mean the real ones.
struct SetupOptions {
    Sleeper auto_save_sleep;
    Sleeper precreate_sleep;
    MonotonicClock clock;
};

// Fails only when the log file cannot be opened or a thread cannot be started.
runtime::Result<> setup(runtime::App const& app);

[[nodiscard]] runtime::SetupHook make_setup(SetupOptions options);

} // namespace velk
