#pragma once
// The program's icon where the freedesktop icon theme looks for an application's icon: a
// PNG named after the program in the user's "hicolor" theme, so that desktop entries can
// name it by its name alone.

#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <filesystem>
#include <string>

namespace runtime::system {

// `icon` as a PNG file's bytes.
[[nodiscard]] Result<std::string> png_bytes(Icon const& icon);

// Where the icon named `name` of `icon`'s size goes below `data_home` ($XDG_DATA_HOME):
// icons/hicolor/WIDTHxHEIGHT/apps/NAME.png.
[[nodiscard]] std::filesystem::path app_icon_path(std::filesystem::path const& data_home, std::string const& name,
    Icon const& icon);

// Writes `icon` there, unless the file already holds it. Fails for an icon that is not
// square or not whole, or when the file cannot be written.
Result<> install_app_icon(std::filesystem::path const& data_home, std::string const& name, Icon const& icon);

} // namespace runtime::system
