/*
 * Sends one notification over a bus connection opened for that call, with the name, title and body
 * made valid UTF-8 and the body also escaped as markup.
 */
#include "system/desktop_notification.hpp"

#include "system/session_bus.hpp"

#include <fmt/format.h>

namespace runtime::system {

namespace {

// Milliseconds to wait for the notification service.
constexpr int call_timeout = 5000;

} // namespace

std::string notification_body(std::string const& body)
{
    // The order matters: g_markup_escape_text expects valid UTF-8, so the repair comes first.
    String valid(g_utf8_make_valid(body.c_str(), -1));
    String escaped(g_markup_escape_text(valid.get(), -1));
    return escaped.get();
}

Result<> send_desktop_notification(std::string const& application_name, std::string const& title, std::string const& body)
{
    auto connection = TRY(private_session_bus());

    // D-Bus strings must be UTF-8; text from pages may not be.
    String name(g_utf8_make_valid(application_name.c_str(), -1));
    String summary(g_utf8_make_valid(title.c_str(), -1));
    auto const text = notification_body(body);
    // The 0 replaces no earlier notification, the empty arrays carry no actions and no hints, and
    // -1 leaves the expiry time to the service.
    GVariant* arguments = g_variant_new("(susss@as@a{sv}i)", name.get(), 0u, "", summary.get(), text.c_str(), g_variant_new_strv(nullptr, 0), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
    GError* raw_error = nullptr;
    // The call takes the floating reference of `arguments`.
    Variant reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.Notifications",
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify", arguments, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, call_timeout, nullptr, &raw_error));
    Error error(raw_error);
    // Closed before the reply is checked, so that a failed call gives up its connection as well.
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (!reply)
        return fail(fmt::format("the notification service did not answer: {}", error ? error->message : "unknown error"));
    return {};
}

} // namespace runtime::system
