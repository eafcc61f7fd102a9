#pragma once
// The MIME type a dropped file is handed to the page with, from its name's extension.

#include <optional>
#include <string_view>

namespace velk::file_drop {

// `extension` is the text after the last "."; it is lower-cased first. None when it is not
// in the table (the caller uses "application/octet-stream").
[[nodiscard]] std::optional<std::string_view> mime_type_for_extension(std::string_view extension);
// The type for a file name: by its extension, or "application/octet-stream" for a name
// without one (none, a leading dot only, "..") or one not in the table.
[[nodiscard]] std::string_view mime_type_for_name(std::string_view name);

} // namespace velk::file_drop
