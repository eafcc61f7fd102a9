#pragma once
// How deep links and argument lists appear in the log: a link's query and fragment can
// carry sign-in codes, so they are cut off. Pure functions.

#include "shared/native_event.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velk {

// A deep link that a second start was given, for the pages: the link alone in a list.
inline constexpr events::PlainEvent deep_link_new_url { "deep-link://new-url", "string[]" };

// "velk-qv-desktop://": the prefix every deep link of the program begins with.
[[nodiscard]] std::string deep_link_prefix();

// True when `argument` begins with the deep-link prefix (exact, case-sensitive).
[[nodiscard]] bool is_deep_link(std::string_view argument);

// `link` cut before its first "?" or "#".
[[nodiscard]] std::string without_query_and_fragment(std::string_view link);

// The list notation of the log: ["a", "b"], each argument quoted and escaped; deep links
// without their query and fragment.
[[nodiscard]] std::string format_argv_for_log(std::vector<std::string> const& argv);

} // namespace velk
