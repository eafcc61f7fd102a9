#pragma once
// The text that answers one bridge call, and its reading back by stand-ins for a page.
//
// {"kind":"reply","id":N,"ok":BOOL,"value":VALUE} in general. A text value, the most common
// answer and the largest (file contents, page sources), goes after the header and a newline
// as it is: {"kind":"reply","id":N,"ok":BOOL,"text":true}\nTEXT. The native side then does
// not escape it and the page does not parse it; a compact JSON header holds no newline, so
// the first one ends it. Only well-formed UTF-8 without NUL travels so (the engine reads
// the reply as UTF-8 up to its first NUL); any other text goes as JSON, its faults replaced.
// Pure functions; safe from any thread.

#include "runtime/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

[[nodiscard]] std::string reply_text(std::uint64_t id, bool ok, Json const& value);

// A message of the native side as the page's bridge reads it: a reply with its value in
// "value" whichever form it came in, or an event. None when it is neither.
[[nodiscard]] std::optional<Json> read_page_message(std::string_view text);

} // namespace runtime
