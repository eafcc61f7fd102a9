#pragma once
// The texts by which the settings reader names what it found and what it wanted, in the
// wording the pages and the log already know ("invalid type: string \"x\", expected a
// boolean"), plus the number form that the settings file uses. Pure functions; safe from
// any thread.

#include "runtime/json.hpp"

#include <string>
#include <string_view>

namespace velk {

// `text` between double quotes, with quotes, backslashes and control characters escaped
// ("a\"b" for a"b, "\n", "\u{1b}"); other characters, non-ASCII included, stay as they are.
[[nodiscard]] std::string quoted_text(std::string_view text);

// What an unexpected value is called: "string \"x\"", "integer `5`", "floating point `1.5`",
// "boolean `true`", "null", "sequence" or "map".
[[nodiscard]] std::string describe_json_value(runtime::Json const& value);

// "invalid type: " + describe_json_value(found) + ", expected " + expected.
[[nodiscard]] std::string invalid_type_text(runtime::Json const& found, std::string_view expected);

// A finite number in its shortest form that reads back to the same value; whole numbers
// keep one decimal place ("1.0", "2.0"), very large and very small magnitudes use an
// exponent ("1e20", "1.5e-7").
[[nodiscard]] std::string format_json_double(double value);

} // namespace velk
