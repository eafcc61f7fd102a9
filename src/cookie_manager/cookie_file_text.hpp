#pragma once
// The JSON text of "saved_cookies.json": an array of CookieInfo objects, two-space
// indentation, one key per line, every key present (null for an absent value), "[]" for
// none. Pure functions; safe from any thread.

#include "cookie_manager/cookie_info.hpp"

#include "runtime/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velk {

[[nodiscard]] std::string cookie_file_text(std::vector<CookieInfo> const& cookies);

// Reads such a text. Objects need "name", "value", "secure" and "http_only"; the other
// four may be absent or null; other keys are skipped. Failures read "missing field
// `secure`", "invalid type: integer `5`, expected a boolean", "duplicate field `name`",
// or the JSON parser's message.
[[nodiscard]] runtime::Result<std::vector<CookieInfo>> parse_cookie_file_text(std::string_view text);

} // namespace velk
