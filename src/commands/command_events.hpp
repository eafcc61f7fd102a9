#pragma once
// The events that commands themselves send.

#include "shared/native_event.hpp"

namespace velk {

// A click in a tab's page, for the share dialog of the window's interface; no payload.
inline constexpr events::PlainEvent close_share_dialog { "close-share-dialog", "null" };

} // namespace velk
