#pragma once
// The plugins every application has (windows, web views, paths, files, the opener, app
// information, the page-side log). The Builder adds them ahead of the program's own
// plugins.

#include "runtime/plugin.hpp"

#include <memory>
#include <vector>

namespace runtime {

[[nodiscard]] std::vector<std::unique_ptr<Plugin>> make_core_plugins();

} // namespace runtime
