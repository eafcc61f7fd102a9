#pragma once
// JSON for the whole system. Values keep the order in which keys were inserted, so records
// written "as themselves" come out in declared field order; payloads that must be written
// with sorted keys go through sorted_keys().

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

#include <string>
#include <string_view>

namespace runtime {

using Json = nlohmann::ordered_json;

// A copy of `value` whose object keys are in byte-wise ascending order at every level.
[[nodiscard]] Json sorted_keys(Json const& value);

// Parses one JSON text; nothing but white space may follow the value.
[[nodiscard]] Result<Json> parse_json(std::string_view text);

// The wording every reader of the program uses for what it found:
// `text` between double quotes, with quotes, backslashes and control characters escaped
// ("a\"b" for a"b, "\n", "\u{1b}"); other characters, non-ASCII included, stay as they are.
[[nodiscard]] std::string quoted_text(std::string_view text);
// What an unexpected value is called: "string \"x\"", "integer `5`", "floating point `1.5`",
// "boolean `true`", "null", "sequence" or "map".
[[nodiscard]] std::string describe_json_value(Json const& value);
// A finite number in its shortest form that reads back to the same value; whole numbers
// keep one decimal place ("1.0", "2.0"), very large and very small magnitudes use an
// exponent ("1e20", "1.5e-7").
[[nodiscard]] std::string format_json_double(double value);

// Compact JSON text, non-ASCII kept as UTF-8; invalid UTF-8 is replaced rather than thrown.
[[nodiscard]] std::string to_json_text(Json const& value);

} // namespace runtime
