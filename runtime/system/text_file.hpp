#pragma once
// Whole-file reads and atomic writes for the small text files of the system layer
// (.desktop entries, mimeapps.list, user-dirs.dirs).

#include "runtime/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace runtime::system {

// The file's contents, or none when it does not exist.
[[nodiscard]] Result<std::optional<std::string>> read_text_file(std::filesystem::path const& path);

// Replaces the file at `path` with `contents` (replace_file: synced, atomic, mode 0644 at
// the most), creating the parent folders first.
Result<> write_text_file_atomic(std::filesystem::path const& path, std::string const& contents);

// The text of errno value `error`.
[[nodiscard]] std::string error_text(int error);

} // namespace runtime::system
