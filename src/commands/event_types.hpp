#pragma once
// The TypeScript declaration of the events the native side sends: each event's name and
// payload type, read from the events' own declarations, so that the interface's listeners
// are checked against what is sent. Pure functions; safe from any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// Each event's name with its payload's TypeScript type.
[[nodiscard]] std::vector<std::pair<std::string_view, std::string>> native_event_types();

// The part of the declaration file for events, with the records their payloads carry.
[[nodiscard]] std::string native_events_declaration();

} // namespace velk
