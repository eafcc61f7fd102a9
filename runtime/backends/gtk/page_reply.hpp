#pragma once
// The way back for one bridge message: its script-message reply, answered with the reply's
// JSON text as the reply's error message, which the page's side of the bridge reads as the
// answer. An answer carried as text needs no script value, so a reply holds no script context
// of the engine's: one held while a command waits long (a keyring prompt) was the last owner
// of the engine's shared context, and letting go of it tore the engine's virtual machine down
// under it. Answered or not, the reply is let go on the main thread, where the engine
// expects it.

#include "runtime/backend.hpp"

#include <webkit2/webkit2.h>

namespace runtime::gtk {

// From the message's signal handler, main thread.
[[nodiscard]] PageReply page_reply(WebKitScriptMessageReply* reply);

} // namespace runtime::gtk
