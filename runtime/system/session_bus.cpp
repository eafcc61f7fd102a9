/*
 * Looks up the address of the session bus and opens a new connection to it, blocking the caller
 * during both steps.
 */
#include "system/session_bus.hpp"

#include <fmt/format.h>

namespace runtime::system {

Result<Connection> private_session_bus()
{
    GError* raw_error = nullptr;
    String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    Error error(raw_error);
    if (!address)
        return fail(fmt::format("no session bus: {}", error ? error->message : "unknown error"));

    // GLib wants a null error pointer on entry; `error` already owns what the first call left.
    raw_error = nullptr;
    // The second flag makes GLib greet the bus, which the bus requires before other messages.
    Connection connection(g_dbus_connection_new_for_address_sync(address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    error.reset(raw_error);
    if (!connection)
        return fail(fmt::format("cannot connect to the session bus: {}", error ? error->message : "unknown error"));
    return connection;
}

} // namespace runtime::system
