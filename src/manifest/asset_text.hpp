#pragma once
// Text helpers of the asset handler. Pure; safe from any thread.

#include <string>
#include <string_view>

namespace velk::manifest {

// `bytes` with every sequence that is not UTF-8 replaced by U+FFFD, one per maximal
// invalid subpart (as the WHATWG decoder does).
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// Percent-decodes `text`: "%" and two hex digits become that byte, a "%" without them
// stays as it is; the result is made valid UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);

} // namespace velk::manifest
