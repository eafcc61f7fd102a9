#pragma once
// The JSON text of "saved_cookies.json": an array of CookieInfo objects, two-space
// indentation, one key per line, every key present (null for an absent value), "[]" for
// none. Pure functions; safe from any thread.

#include "cookie_manager/cookie_info.hpp"

#include "runtime/json_reader.hpp"
#include "runtime/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velk {

// A saved cookie's fields in file order; the file's reader and writer come from them.
inline constexpr runtime::reader::Field<CookieInfo> cookie_info_fields[] = {
    runtime::reader::member<&CookieInfo::name>("name"),
    runtime::reader::member<&CookieInfo::value>("value"),
    runtime::reader::member<&CookieInfo::domain>("domain", runtime::reader::keep_default),
    runtime::reader::member<&CookieInfo::path>("path", runtime::reader::keep_default),
    runtime::reader::member<&CookieInfo::expires>("expires", runtime::reader::keep_default),
    runtime::reader::member<&CookieInfo::secure>("secure"),
    runtime::reader::member<&CookieInfo::http_only>("http_only"),
    runtime::reader::member<&CookieInfo::same_site>("same_site", runtime::reader::keep_default),
};
// The file's cookies are objects only.
inline constexpr runtime::reader::RecordShape<CookieInfo> cookie_info_shape {
    "struct CookieInfo", {}, cookie_info_fields, runtime::reader::ArrayForm::Refused
};

[[nodiscard]] std::string cookie_file_text(std::vector<CookieInfo> const& cookies);

// Reads such a text. Objects need "name", "value", "secure" and "http_only"; the other
// four may be absent or null; other keys are skipped. Failures read "missing field
// `secure`", "invalid type: integer `5`, expected a boolean", "duplicate field `name`",
// "the file is nested too deeply", or the JSON parser's message.
[[nodiscard]] runtime::Result<std::vector<CookieInfo>> parse_cookie_file_text(std::string_view text);

} // namespace velk
