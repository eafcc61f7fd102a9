#include "system/desktop_notification.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <memory>

namespace runtime::system {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct StringFree {
    void operator()(gchar* text) const { g_free(text); }
};

using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using String = std::unique_ptr<gchar, StringFree>;

// Milliseconds to wait for the notification service.
constexpr int call_timeout = 5000;

Result<Connection> session_bus()
{
    GError* raw_error = nullptr;
    String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    Error error(raw_error);
    if (!address)
        return fail(fmt::format("no session bus: {}", error ? error->message : "unknown error"));

    // A private connection: the shared one of g_bus_get() ends the process when the bus
    // closes.
    raw_error = nullptr;
    Connection connection(g_dbus_connection_new_for_address_sync(address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    error.reset(raw_error);
    if (!connection)
        return fail(fmt::format("cannot connect to the session bus: {}", error ? error->message : "unknown error"));
    return connection;
}

} // namespace

Result<> send_desktop_notification(std::string const& application_name, std::string const& title, std::string const& body)
{
    auto connection = TRY(session_bus());

    // D-Bus strings must be UTF-8; text from pages may not be.
    String name(g_utf8_make_valid(application_name.c_str(), -1));
    String summary(g_utf8_make_valid(title.c_str(), -1));
    String text(g_utf8_make_valid(body.c_str(), -1));
    GVariant* arguments = g_variant_new("(susss@as@a{sv}i)", name.get(), 0u, "", summary.get(), text.get(), g_variant_new_strv(nullptr, 0), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
    GError* raw_error = nullptr;
    // The call takes the floating reference of `arguments`.
    Variant reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.Notifications",
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify", arguments, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, call_timeout, nullptr, &raw_error));
    Error error(raw_error);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (!reply)
        return fail(fmt::format("the notification service did not answer: {}", error ? error->message : "unknown error"));
    return {};
}

} // namespace runtime::system
