#pragma once
// The freedesktop base directories and user directories, read from the environment at each
// call. Relative values of the XDG variables are ignored, as freedesktop's base-directory
// rules require.

#include "runtime/result.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace runtime::system {

// $HOME, or the home folder of the user's password entry.
[[nodiscard]] Result<std::filesystem::path> home_folder();

// The absolute value of `variable`, or `fallback` below the home folder.
[[nodiscard]] Result<std::filesystem::path> base_folder(char const* variable, std::string_view fallback);

[[nodiscard]] Result<std::filesystem::path> config_home(); // $XDG_CONFIG_HOME or ~/.config
[[nodiscard]] Result<std::filesystem::path> state_home();  // $XDG_STATE_HOME or ~/.local/state
[[nodiscard]] Result<std::filesystem::path> data_home();   // $XDG_DATA_HOME or ~/.local/share
[[nodiscard]] Result<std::filesystem::path> cache_home();  // $XDG_CACHE_HOME or ~/.cache

// The value of `key` (such as "XDG_DOWNLOAD_DIR") in the text of a user-dirs.dirs file:
// either "$HOME/..." or an absolute path, in double quotes. Anything else gives none.
[[nodiscard]] std::optional<std::filesystem::path> parse_user_dir(std::string_view text, std::string_view key,
    std::filesystem::path const& home);

// The user's download folder: XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, or
// ~/Downloads.
[[nodiscard]] Result<std::filesystem::path> download_folder();

// $TMPDIR when it is absolute, else /tmp.
[[nodiscard]] std::filesystem::path temp_folder();

} // namespace runtime::system
