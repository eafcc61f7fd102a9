#pragma once
// The CSP sources of the table: SHA-256 digests of script files and of a page's inline
// scripts, written as "'sha256-" + base64 + "'".

#include "runtime/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velk::asset_tool {

[[nodiscard]] runtime::Result<std::string> sha256_source(std::string_view bytes);

// The texts of the page's inline script elements (those without a src attribute), each
// from the first character after the opening tag to the last before the closing tag.
[[nodiscard]] std::vector<std::string_view> inline_scripts(std::string_view html);

} // namespace velk::asset_tool
