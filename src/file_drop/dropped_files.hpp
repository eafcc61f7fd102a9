#pragma once
// The dropped files as the page receives them: name, bytes and MIME type of each.

#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velk::file_drop {

// Reads the files in order into the array of {name, data, mime_type} records. A path that
// does not exist is skipped with a warning; a file that cannot be read ends it all with
// "Failed to read file PATH: CAUSE"; more than `max_bytes` in all fails.
[[nodiscard]] runtime::Result<runtime::Json> read_dropped_files(std::vector<std::string> const& paths, std::uint64_t max_bytes);

} // namespace velk::file_drop
