#pragma once
// The body of the settings auto-save thread: once a second it writes the record when it
// holds changes and the last save is at least two seconds old, so a burst of changes costs
// one write. It ends at its first tick after shutdown or when no settings state is
// registered. Runs on a thread of its own; never joined.

#include "config/sleeper.hpp"

#include "runtime/app.hpp"

namespace velk {

// `sleep` defaults to the thread's real sleep; tests pass one that moves a manual clock.
void auto_save_loop(runtime::App const& app, Sleeper const& sleep = {});

} // namespace velk
