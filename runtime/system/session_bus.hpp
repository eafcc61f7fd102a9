#pragma once
// A private connection to the session bus. Only for sources of runtime/system; no GLib
// type leaves them.

#include "runtime/result.hpp"
#include "system/glib_holders.hpp"

namespace runtime::system {

using Connection = Owned<GDBusConnection>;

// A connection of its own, which the caller closes: the shared one of g_bus_get() ends the
// process when the bus closes. Fails with "no session bus: " or "cannot connect to the
// session bus: " and the cause.
[[nodiscard]] Result<Connection> private_session_bus();

} // namespace runtime::system
