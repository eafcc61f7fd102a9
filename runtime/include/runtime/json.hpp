#pragma once
// JSON for the whole system. Values keep the order in which keys were inserted, so records
// written "as themselves" come out in declared field order; payloads that must be written
// with sorted keys go through sorted_keys().

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime {

using Json = nlohmann::ordered_json;

// A copy of `value` whose object keys are in byte-wise ascending order at every level.
[[nodiscard]] Json sorted_keys(Json const& value);

// Text from outside (pages, files, other processes) nested deeper than this is refused
// before anything recurses over it: copies, writers and readers of JSON values recurse, and
// a value nested a hundred thousand deep would overflow the stack.
inline constexpr std::size_t max_json_depth = 256;

// The members of one object in text order, a key given twice included twice.
using JsonMembers = std::vector<std::pair<std::string, Json>>;

// A parsed text. `value` keeps one member per key (the last value given, in the place of
// the first); `repeated` keeps, for every object that names a key more than once, all its
// members, by the object's JSON pointer ("" for the whole text, "/payload/config" for a
// member), so that readers which refuse repeated keys can see them.
struct JsonDocument {
    Json value;
    std::map<std::string, JsonMembers> repeated;
};

enum class LoneSurrogates {
    Refuse,  // a \ud800 without its pair is a syntax error
    Replace, // read as U+FFFD, as a page's JSON.stringify writes a string cut inside a pair
};

// Parses one JSON text; nothing but white space may follow the value. Fails with "JSON
// nested deeper than 256 levels" for deeper text, otherwise with the parser's message
// ("parse error at line 1, column 3: ...").
[[nodiscard]] Result<JsonDocument> parse_json_document(std::string_view text,
    LoneSurrogates surrogates = LoneSurrogates::Refuse);
[[nodiscard]] Result<Json> parse_json(std::string_view text, LoneSurrogates surrogates = LoneSurrogates::Refuse);

// The JSON pointer of member `key` of the object at `object_pointer`.
[[nodiscard]] std::string json_member_pointer(std::string_view object_pointer, std::string_view key);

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
