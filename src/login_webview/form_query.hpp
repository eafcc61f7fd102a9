#pragma once
// Queries in the application/x-www-form-urlencoded form, read and written byte for byte
// as browsers do. Pure functions; safe from any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

using QueryPair = std::pair<std::string, std::string>;

// Split at "&" (empty pieces skipped), each piece at its first "="; "+" reads as a space
// and percent escapes are decoded (a "%" without two hexadecimal digits stays as it is);
// bytes that do not form UTF-8 become U+FFFD, as in browsers.
[[nodiscard]] std::vector<QueryPair> parse_form_query(std::string_view query);

// Each pair as key "=" value, joined by "&"; A-Z, a-z, 0-9, "*", "-", ".", "_" stay, a
// space becomes "+", every other byte "%" and two upper-case hexadecimal digits.
[[nodiscard]] std::string serialize_form_query(std::vector<QueryPair> const& pairs);

} // namespace velk
