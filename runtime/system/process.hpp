#pragma once
// Child processes without a shell: the arguments reach the program exactly as given.

#include "runtime/result.hpp"
#include "runtime/system.hpp"

#include <string>
#include <vector>

namespace runtime::system {

// Starts `argv` (looked up in PATH) and returns once it runs. The program is not a child
// of ours: it is never waited for and leaves no zombie. Fails when it cannot start.
Result<> spawn_detached(std::vector<std::string> const& argv);

// Starts `argv` with standard input from /dev/null, collects its standard output and error
// and waits for it. A program killed by a signal reports 128 plus the signal's number.
[[nodiscard]] Result<ProcessOutput> run_and_capture(std::vector<std::string> const& argv);

} // namespace runtime::system
