#pragma once
// The program's entry: assembles the application (plugins, hooks, the manifest built on a
// thread of its own) and hands the main thread to the event loop until the process exits.

namespace velk {

// Does not return. Exit codes: the event loop's (0 after "main" is destroyed), 101 when
// the manifest cannot be built, 1 when the application cannot be built.
[[noreturn]] void run();

} // namespace velk
