#include "system/secret_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

namespace runtime::system {

namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct StringFree {
    void operator()(gchar* text) const { g_free(text); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretFree {
    // Secrets come back in non-pageable memory that libsecret wipes when it frees it.
    void operator()(gchar* secret) const { secret_password_free(secret); }
};

using Error = std::unique_ptr<GError, ErrorFree>;
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using String = std::unique_ptr<gchar, StringFree>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Secret = std::unique_ptr<gchar, SecretFree>;

constexpr char const service_name[] = "org.freedesktop.secrets";
constexpr int call_timeout = 5000;

std::string message_of(GError* error)
{
    return error ? error->message : "unknown error";
}

// The schema names the secret by the program; the attribute by its purpose.
SecretSchema schema_for(SecretName const& name)
{
    SecretSchema schema {};
    schema.name = name.identifier.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING };
    return schema;
}

Attributes attributes_for(SecretName const& name)
{
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("purpose"), g_strdup(name.purpose.c_str()));
    return attributes;
}

// A private connection, closed again after the question: the shared one of g_bus_get()
// would end the process when the bus goes away.
Connection private_session_bus()
{
    GError* raw_error = nullptr;
    String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    Error error(raw_error);
    if (!address)
        return nullptr;
    return Connection(g_dbus_connection_new_for_address_sync(address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
}

bool bus_answers_yes(GDBusConnection* connection, char const* method, GVariant* arguments, char const* type)
{
    Variant reply(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, call_timeout, nullptr,
        nullptr));
    if (!reply)
        return false;
    if (g_str_equal(type, "(b)")) {
        gboolean owned = FALSE;
        g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }
    // "(as)": the activatable names.
    GVariantIter* names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    bool found = false;
    gchar const* each = nullptr;
    while (g_variant_iter_next(names, "&s", &each))
        found = found || g_str_equal(each, service_name);
    g_variant_iter_free(names);
    return found;
}

} // namespace

bool secret_store_available()
{
    auto connection = private_session_bus();
    if (!connection)
        return false;
    bool available = bus_answers_yes(connection.get(), "NameHasOwner", g_variant_new("(s)", service_name), "(b)")
        || bus_answers_yes(connection.get(), "ListActivatableNames", nullptr, "(as)");
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return available;
}

Result<std::optional<std::string>> lookup_secret(SecretName const& name)
{
    auto schema = schema_for(name);
    auto attributes = attributes_for(name);
    GError* raw_error = nullptr;
    Secret secret(secret_password_lookupv_sync(&schema, attributes.get(), nullptr, &raw_error));
    Error error(raw_error);
    if (error)
        return fail(fmt::format("the secret store did not answer: {}", message_of(error.get())));
    if (!secret)
        return std::optional<std::string>();
    return std::optional<std::string>(secret.get());
}

Result<> store_secret(SecretName const& name, std::string const& label, std::string const& secret)
{
    auto schema = schema_for(name);
    auto attributes = attributes_for(name);
    GError* raw_error = nullptr;
    bool stored = secret_password_storev_sync(&schema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
        secret.c_str(), nullptr, &raw_error);
    Error error(raw_error);
    if (!stored)
        return fail(fmt::format("the secret store did not keep the key: {}", message_of(error.get())));
    return {};
}

} // namespace runtime::system
