#include "system/secret_store.hpp"

#include "system/session_bus.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace runtime::system {

namespace {

using Attributes = HashTable;
// Secrets come back in non-pageable memory that libsecret wipes when it frees it.
using Secret = std::unique_ptr<gchar, ReleaseWith<&secret_password_free>>;

constexpr char const service_name[] = "org.freedesktop.secrets";
constexpr int call_timeout = 5000;

std::string message_of(GError* error)
{
    return error ? error->message : "unknown error";
}

std::string no_answer_text()
{
    return fmt::format("{} {} s", no_answer_prefix, secret_store_answer_time.count());
}

Attributes attributes_for(SecretName const& name)
{
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("purpose"), g_strdup(name.purpose.c_str()));
    return attributes;
}

// The thread on which every call to the store runs, with a main context of its own that it
// iterates for as long as the process lives. libsecret keeps one connection to the store
// for the process, whose replies and signals (a prompt's answer among them) come on the
// context it was first used from: one context that never goes, not one per call, and one
// thread, so that an answer that comes after its caller has stopped waiting still lands
// somewhere that exists.
class StoreThread {
public:
    static StoreThread& get()
    {
        // Never destroyed: its thread waits in poll() until the process ends.
        static auto* const instance = new StoreThread;
        return *instance;
    }

    // Runs `start` on the store's thread.
    template<typename Start>
    void invoke(Start start)
    {
        auto* owned = new Start(std::move(start));
        g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                (*static_cast<Start*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned, +[](gpointer data) { delete static_cast<Start*>(data); });
    }

private:
    StoreThread()
        : m_context(g_main_context_new())
    {
        std::thread([context = m_context] {
            g_main_context_push_thread_default(context);
            for (;;)
                g_main_context_iteration(context, TRUE);
        }).detach();
    }

    GMainContext* m_context;
};

// One call to the store: what it needs for as long as it runs (libsecret keeps the schema
// by its address until the call ends, so it cannot live on a caller's stack), and where its
// answer lands. Shared by the caller, who waits for the answer for a bounded time, and the
// call itself, which may end long after its caller stopped waiting.
struct StoreCall {
    explicit StoreCall(SecretName const& name)
        : identifier(name.identifier)
        , attributes(attributes_for(name))
        , cancellable(g_cancellable_new())
    {
        schema.name = identifier.c_str();
        schema.flags = SECRET_SCHEMA_NONE;
        // The schema names the secret by the program; the attribute by its purpose.
        schema.attributes[0] = { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING };
    }
    ~StoreCall()
    {
        // A secret on its way to the store, or back from it, does not linger on the heap.
        explicit_bzero(secret.data(), secret.size());
        g_object_unref(cancellable);
    }
    StoreCall(StoreCall const&) = delete;
    StoreCall& operator=(StoreCall const&) = delete;

    // Settles the call with what its finish function gave; on the store's thread.
    void settle(Result<std::optional<std::string>> outcome)
    {
        std::lock_guard lock(mutex);
        answer = std::move(outcome);
        answered.notify_all();
    }

    // The answer, waited for at most secret_store_answer_time: a prompt of the store
    // (unlock the keyring, choose a password for a new one) that nobody answers would
    // otherwise hold the caller for good. A call without an answer by then is cancelled,
    // which dismisses its prompt; it ends on the store's thread whenever the store lets it.
    Result<std::optional<std::string>> wait()
    {
        std::unique_lock lock(mutex);
        if (answered.wait_for(lock, secret_store_answer_time, [&] { return answer.has_value(); }))
            return std::move(*answer);
        lock.unlock();
        g_cancellable_cancel(cancellable);
        return fail(no_answer_text());
    }

    std::string identifier;
    SecretSchema schema {};
    Attributes attributes;
    std::string label;
    std::string secret;
    GCancellable* cancellable;

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Result<std::optional<std::string>>> answer;
};

using SharedCall = std::shared_ptr<StoreCall>;

// Hands a call's own reference to libsecret's callback, which takes it back.
gpointer hold(SharedCall const& call)
{
    return new SharedCall(call);
}

SharedCall release(gpointer data)
{
    std::unique_ptr<SharedCall> held(static_cast<SharedCall*>(data));
    return std::move(*held);
}

void on_looked_up(GObject*, GAsyncResult* result, gpointer data)
{
    auto call = release(data);
    GError* raw_error = nullptr;
    Secret secret(secret_password_lookup_finish(result, &raw_error));
    Error error(raw_error);
    if (error)
        call->settle(fail(fmt::format("the secret store did not answer: {}", message_of(error.get()))));
    else if (!secret)
        call->settle(std::optional<std::string>());
    else
        call->settle(std::optional<std::string>(secret.get()));
}

void on_stored(GObject*, GAsyncResult* result, gpointer data)
{
    auto call = release(data);
    GError* raw_error = nullptr;
    bool stored = secret_password_store_finish(result, &raw_error);
    Error error(raw_error);
    if (!stored)
        call->settle(fail(fmt::format("the secret store did not keep the key: {}", message_of(error.get()))));
    else
        call->settle(std::optional<std::string>());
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

bool is_no_answer(std::string_view error)
{
    return error.starts_with(no_answer_prefix);
}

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
    auto call = std::make_shared<StoreCall>(name);
    StoreThread::get().invoke([call] {
        secret_password_lookupv(&call->schema, call->attributes.get(), call->cancellable, on_looked_up, hold(call));
    });
    return call->wait();
}

Result<> store_secret(SecretName const& name, std::string const& label, std::string const& secret)
{
    auto call = std::make_shared<StoreCall>(name);
    call->label = label;
    call->secret = secret;
    StoreThread::get().invoke([call] {
        secret_password_storev(&call->schema, call->attributes.get(), SECRET_COLLECTION_DEFAULT, call->label.c_str(),
            call->secret.c_str(), call->cancellable, on_stored, hold(call));
        // libsecret has its own copy in memory it wipes; a call whose prompt is dismissed
        // may never end, and this one would stay with it.
        explicit_bzero(call->secret.data(), call->secret.size());
    });
    if (auto stored = call->wait(); !stored)
        return fail(stored.error());
    return {};
}

} // namespace runtime::system
