#pragma once
// The colour theme handed to hosted pages: "dark" exactly when the settings file's `theme`
// is "dark", else "light" ("system" included). Safe from any thread.

#include "runtime/app.hpp"

#include <string>
#include <string_view>

namespace velk {

[[nodiscard]] std::string theme_word(std::string_view theme);

// The theme word from the settings file as it is on disk now, not the settings in memory, so
// a change not yet saved is not seen. A file that cannot be read gives "light".
[[nodiscard]] std::string current_theme(runtime::App const& app);

} // namespace velk
