#pragma once
// The `action` argument of `navigate_webview`: {"type": "url", "value": URL} or
// {"type": "direction", "value": "back" | "forward" | ...}, or the array [type, value].
// Pure functions; safe from any thread.

#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/result.hpp"

#include <string>

namespace velk {

struct NavigationAction {
    enum class Type {
        Url,
        Direction,
    };
    Type type { Type::Url };
    std::string value;

    bool operator==(NavigationAction const&) const = default;
};

// Failures carry the JSON reader's texts: "missing field `type`", "unknown variant `x`,
// expected `url` or `direction`", "invalid type: ..., expected a string".
[[nodiscard]] runtime::Result<NavigationAction> navigation_action_from_json(runtime::Json const& value,
    runtime::JsonMembers const* repeated = nullptr);

// The field table the reader reads the record by.
[[nodiscard]] runtime::reader::RecordShape<NavigationAction> const& navigation_action_shape();

} // namespace velk
