#pragma once
// The program's entry: assembles the application (plugins, hooks, the manifest built on a
// thread of its own) and hands the main thread to the event loop until it ends.

namespace velk {

// The process's exit code: the event loop's (0 after "main" is destroyed), 101 when the
// manifest cannot be built, 1 when the application cannot be built. The application is
// freed, its threads joined, before it returns.
[[nodiscard]] int run();

} // namespace velk
