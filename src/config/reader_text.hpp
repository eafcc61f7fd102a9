#pragma once
// The texts by which the settings reader names what it found and what it wanted, in the
// wording the pages and the log already know ("invalid type: string \"x\", expected a
// boolean"), plus the number form that the settings file uses. Pure functions; safe from
// any thread.

#include "runtime/json.hpp"

#include <string>
#include <string_view>

namespace velk {

// The value descriptions and the number form are the framework's, so that every reader of
// the program words them alike.
using runtime::describe_json_value;
using runtime::format_json_double;
using runtime::quoted_text;

// "invalid type: " + describe_json_value(found) + ", expected " + expected.
[[nodiscard]] std::string invalid_type_text(runtime::Json const& found, std::string_view expected);

} // namespace velk
