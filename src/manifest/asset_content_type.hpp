#pragma once
// The content type under which the asset handler serves a file: by the file's signature
// (its first bytes), else by the extension of the requested path. Pure; safe from any
// thread.

#include <optional>
#include <string>
#include <string_view>

namespace velk::manifest {

// The type that a well-known file signature at the start of `bytes` names, or none.
[[nodiscard]] std::optional<std::string_view> sniff_content_type(std::string_view bytes);

// The type for the extension of `path` (the text after its last "."): "application/
// octet-stream" without an extension, "text/html" for an unknown one.
[[nodiscard]] std::string_view content_type_by_extension(std::string_view path);

// Signature first, unless the path ends in ".svg" (SVG files begin like any XML file) or
// the signature only says "text/plain"; then the extension.
[[nodiscard]] std::string asset_content_type(std::string_view request_path, std::string_view bytes);

} // namespace velk::manifest
