#pragma once
// The way back for one bridge message: its script-message reply, answered with the reply's
// JSON text as a string of the message's script world. Answered or not, the reply and its
// context are let go on the main thread, where the engine expects them.

#include "runtime/backend.hpp"

#include <webkit2/webkit2.h>

namespace runtime::gtk {

// From the message's signal handler, main thread.
[[nodiscard]] PageReply page_reply(WebKitScriptMessageReply* reply, JSCContext* context);

} // namespace runtime::gtk
