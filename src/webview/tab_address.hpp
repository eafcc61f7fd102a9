#pragma once
// Which addresses a tab web view may be created at or sent to: https only. A tab carries the
// page bridge, so a local file, a script or data address, or the shell's own origin there
// would run with the rights of a hosted page or read the machine's files. Pure; safe from
// any thread.

#include "runtime/result.hpp"

#include <string_view>

namespace velk {

// Fails with "Invalid URL: " + why.
[[nodiscard]] runtime::Result<> check_tab_address(std::string_view url);

} // namespace velk
