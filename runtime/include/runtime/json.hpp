#pragma once
// JSON for the whole system. Values keep the order in which keys were inserted, so records
// written "as themselves" come out in declared field order; payloads that must be written
// with sorted keys go through sorted_keys().

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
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

// The members of one object that names a key more than once, in text order. The parsed
// object keeps one member per key (the last value given, in the place of the first); a
// member whose value stays there is found by its `place` in the object, and a value that
// a later member replaced is kept in `replaced`, moved rather than copied, so that the
// text's values are held once however deep such objects nest.
struct RepeatedMember {
    std::string key;
    std::size_t place { 0 };
    std::optional<Json> replaced;
};
using JsonMembers = std::vector<RepeatedMember>;
// The objects of a parsed value that name a key more than once, by the address of their
// members, which stays when the value is moved (a copy of the value is not found).
using JsonRepeats = std::unordered_map<Json::object_t const*, JsonMembers>;

// A parsed text. `value` keeps one member per key; `repeated` keeps the objects that name a
// key more than once, so that readers which refuse repeated keys can see them, and
// `first_repeated_key` the first key the text gives twice in one object.
struct JsonDocument {
    Json value;
    JsonRepeats repeated;
    std::optional<std::string> first_repeated_key;
};

// The members of `object` in text order when it names a key more than once, or null.
[[nodiscard]] JsonMembers const* repeats_of(JsonRepeats const& repeated, Json const& object);
// The value of one of those members.
[[nodiscard]] Json const& member_value(Json const& object, RepeatedMember const& member);
// Keeps only the entries of objects inside `value` (a part taken out of a parsed text).
void keep_repeats_inside(JsonRepeats& repeated, Json const& value);

enum class LoneSurrogates {
    Refuse,  // a \ud800 without its pair is a syntax error
    Replace, // read as U+FFFD, as a page's JSON.stringify writes a string cut inside a pair
};

// How deep a text may nest, for a reader whose texts are known to be shallower than
// max_json_depth, and what it says of a deeper one; an empty `refusal` reads "JSON nested
// deeper than N levels".
struct DepthBound {
    std::size_t levels { max_json_depth };
    std::string_view refusal;
};

// Parses one JSON text; nothing but white space may follow the value, a NUL byte neither.
// Fails with the bound's refusal for deeper text, otherwise with the parser's message
// ("parse error at line 1, column 3: ..."). Time and memory grow with the text's length
// only, whatever keys it repeats.
[[nodiscard]] Result<JsonDocument> parse_json_document(std::string_view text,
    LoneSurrogates surrogates = LoneSurrogates::Refuse, DepthBound bound = {});
[[nodiscard]] Result<Json> parse_json(std::string_view text, LoneSurrogates surrogates = LoneSurrogates::Refuse,
    DepthBound bound = {});

// The wording every reader of the program uses for what it found:
// `text` between double quotes, with quotes, backslashes and control characters escaped
// ("a\"b" for a"b, "\n", "\u{1b}"); other characters, non-ASCII included, stay as they are.
[[nodiscard]] std::string quoted_text(std::string_view text);
// The same for a value quoted in an error: a text longer than max_quoted_bytes is cut at
// the last character boundary at or before that byte and "..." put before the closing
// quote, so that a value of any size gives a line one can read.
inline constexpr std::size_t max_quoted_bytes = 80;
[[nodiscard]] std::string quoted_excerpt(std::string_view text);
// What an unexpected value is called: "string \"x\"" (an excerpt, as above), "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence" or "map".
[[nodiscard]] std::string describe_json_value(Json const& value);
// A finite number in its shortest form that reads back to the same value; whole numbers
// keep one decimal place ("1.0", "2.0"), very large and very small magnitudes use an
// exponent ("1e20", "1.5e-7").
[[nodiscard]] std::string format_json_double(double value);

// The text of a flat object as the program's files keep it: "{", one member a line indented
// by two spaces, "}", no trailing newline; floating-point numbers as format_json_double
// writes them. Text that is not UTF-8 fails rather than being changed. Members are written
// compact, so it is meant for objects whose values are plain.
[[nodiscard]] Result<std::string> flat_object_file_text(Json const& object);

// Compact JSON text, non-ASCII kept as UTF-8; invalid UTF-8 is replaced rather than thrown.
[[nodiscard]] std::string to_json_text(Json const& value);

} // namespace runtime
