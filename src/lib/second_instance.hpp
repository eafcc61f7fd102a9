#pragma once
// What the running instance does when the program is started again: a deep link given as
// the second start's first argument reaches the pages as "deep-link://new-url" and brings
// "main" forward; any other second start changes nothing. Called on the single-instance
// facility's thread.

#include "runtime/app.hpp"

#include <string>
#include <vector>

namespace velk {

// `argv` is the second start's argument list, program path first; `cwd` is not used.
void on_second_instance(runtime::App const& app, std::vector<std::string> const& argv, std::string const& cwd);

} // namespace velk
