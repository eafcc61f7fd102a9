#pragma once
// Start on login through an XDG autostart desktop entry.

#include "runtime/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace runtime::system {

// Writes the entry that starts `argv` (the executable first) when the user logs in; `icon`
// names its icon in the icon theme (empty: none); its windows carry `window_class` (the
// program's identifier) as app id and WM_CLASS (empty: not said).
Result<> write_autostart_entry(std::filesystem::path const& entry, std::string const& application_name,
    std::vector<std::string> const& argv, std::string const& icon = {}, std::string const& window_class = {});
Result<> remove_autostart_entry(std::filesystem::path const& entry);
// True when the entry exists and is not hidden (Hidden=true switches it off).
[[nodiscard]] Result<bool> autostart_entry_enabled(std::filesystem::path const& entry);

} // namespace runtime::system
