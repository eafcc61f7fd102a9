#include "system/secret_store.hpp"

#include "system/session_bus.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

namespace runtime::system {

namespace {

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretFree {
    // Secrets come back in non-pageable memory that libsecret wipes when it frees it.
    void operator()(gchar* secret) const { secret_password_free(secret); }
};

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
    bool available = bus_answers_yes(connection->get(), "NameHasOwner", g_variant_new("(s)", service_name), "(b)")
        || bus_answers_yes(connection->get(), "ListActivatableNames", nullptr, "(as)");
    g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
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
