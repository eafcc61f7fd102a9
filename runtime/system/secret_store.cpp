#include "system/secret_store.hpp"

#include "system/session_bus.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <chrono>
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

constexpr unsigned cancel_grace_ms = 2000;

// Where a call's answer lands. Left behind (never freed) by a call that does not end even
// once cancelled, since its callback may still come.
struct Pending {
    bool done { false };
    GAsyncResult* result { nullptr };
};

void on_ready(GObject*, GAsyncResult* result, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    pending->result = G_ASYNC_RESULT(g_object_ref(result));
    pending->done = true;
}

// One call to the store on a main context of this thread's own (as libsecret's own
// waiting calls do), waited for at most secret_store_answer_time: a prompt of the store
// (unlock the keyring, choose a password for a new one) that nobody answers would
// otherwise hold the caller for good. A call without an answer by then is cancelled,
// which dismisses its prompt.
class StoreCall {
public:
    StoreCall()
        : m_context(g_main_context_new())
        , m_cancellable(g_cancellable_new())
        , m_pending(new Pending)
    {
        g_main_context_push_thread_default(m_context);
    }
    ~StoreCall()
    {
        g_main_context_pop_thread_default(m_context);
        if (m_pending->done) {
            g_clear_object(&m_pending->result);
            delete m_pending;
        }
        g_object_unref(m_cancellable);
        g_main_context_unref(m_context);
    }
    StoreCall(StoreCall const&) = delete;
    StoreCall& operator=(StoreCall const&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }
    gpointer data() const { return m_pending; }

    // The call's result; none when it had no answer in time.
    GAsyncResult* wait()
    {
        if (iterate_for(static_cast<unsigned>(std::chrono::milliseconds(secret_store_answer_time).count())))
            return m_pending->result;
        g_cancellable_cancel(m_cancellable);
        iterate_for(cancel_grace_ms);
        return nullptr;
    }

private:
    bool iterate_for(unsigned milliseconds)
    {
        bool expired = false;
        GSource* timer = g_timeout_source_new(milliseconds);
        g_source_set_callback(
            timer,
            +[](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &expired, nullptr);
        g_source_attach(timer, m_context);
        while (!m_pending->done && !expired)
            g_main_context_iteration(m_context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        return m_pending->done;
    }

    GMainContext* m_context;
    GCancellable* m_cancellable;
    Pending* m_pending;
};

std::string no_answer_text()
{
    return fmt::format("{} {} s", no_answer_prefix, secret_store_answer_time.count());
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

bool is_no_answer(std::string_view error)
{
    return error.starts_with(no_answer_prefix);
}

Result<std::optional<std::string>> lookup_secret(SecretName const& name)
{
    auto schema = schema_for(name);
    auto attributes = attributes_for(name);
    StoreCall call;
    secret_password_lookupv(&schema, attributes.get(), call.cancellable(), on_ready, call.data());
    auto* result = call.wait();
    if (!result)
        return fail(no_answer_text());
    GError* raw_error = nullptr;
    Secret secret(secret_password_lookup_finish(result, &raw_error));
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
    StoreCall call;
    secret_password_storev(&schema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
        call.cancellable(), on_ready, call.data());
    auto* result = call.wait();
    if (!result)
        return fail(no_answer_text());
    GError* raw_error = nullptr;
    bool stored = secret_password_store_finish(result, &raw_error);
    Error error(raw_error);
    if (!stored)
        return fail(fmt::format("the secret store did not keep the key: {}", message_of(error.get())));
    return {};
}

} // namespace runtime::system
