#pragma once
// Whole-file reads and replacing writes for the settings store. Safe from any thread.

#include "runtime/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace velk {

// The whole file as bytes; the cause of a failure is the system's text.
[[nodiscard]] runtime::Result<std::string> read_file_bytes(std::filesystem::path const& path);

// Writes `text` to a temporary file beside `path`, flushes it to the disk and renames it
// over `path`, so that a crash or a full disk leaves either the old file or the new one,
// never a truncated one. Callers serialise writes to the same path.
runtime::Result<> replace_file(std::filesystem::path const& path, std::string_view text);

// True when `text` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

} // namespace velk
