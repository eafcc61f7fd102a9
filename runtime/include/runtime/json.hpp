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

// Compact JSON text, non-ASCII kept as UTF-8; invalid UTF-8 is replaced rather than thrown.
[[nodiscard]] std::string to_json_text(Json const& value);

} // namespace runtime
