/*
 * Downloads one https address while blocking the calling thread, passing the body piece by piece
 * to a sink. transfer checks the address and headers, sets up a Steps object and then a session,
 * follows redirects by hand, and reads until an empty piece arrives. Each asynchronous call gets a
 * small record on the stack, which its callback fills and marks done while Steps::wait turns the
 * private context. A one-second tick on that same context watches keep_going and the time limits
 * and cancels the shared cancellable, so a stop shows up as a failed step. fetch_text is the same
 * transfer with a string behind the sink.
 */
#include "updater/https_transfer.hpp"

#include "system/glib_holders.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

namespace runtime::updater {

namespace {

constexpr unsigned max_redirects = 5;
constexpr gsize piece_size = 64 * 1024;

using system::Error;
using system::Owned;

bool is_https(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size()
        && std::equal(scheme.begin(), scheme.end(), url.begin(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// One transfer's own main context, made the thread's default while it runs: the session's
// work and the once-a-second check run on it, never on the program's main loop. Each step
// starts an asynchronous operation and turns the context until it has finished.
class Steps {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps references to options and sink, so both must outlive this object. The session has to
    // be created after it, to pick up the context as the thread's default, and released before it,
    // so that the destructor can run what the session leaves behind.
    Steps(TransferOptions const& options, TransferSink& sink)
        : m_context(g_main_context_new())
        , m_cancellable(g_cancellable_new())
        , m_options(options)
        , m_sink(sink)
        , m_started(Clock::now())
    {
        g_main_context_push_thread_default(m_context);
        m_tick = g_timeout_source_new_seconds(1);
        g_source_set_callback(m_tick, &Steps::on_tick, this, nullptr);
        g_source_attach(m_tick, m_context);
    }

    ~Steps()
    {
        // The tick holds a plain pointer to this object, so it goes before the context is turned
        // again below.
        g_source_destroy(m_tick);
        g_source_unref(m_tick);
        g_object_unref(m_cancellable);
        // Whatever the session left queued on the context runs here, before it goes.
        while (g_main_context_iteration(m_context, FALSE)) { }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    Steps(Steps const&) = delete;
    Steps& operator=(Steps const&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }

    // Runs until `done` holds.
    void wait(bool const& done)
    {
        // Goes on even after a halt: the callback still has to come, and it writes into a record
        // on the caller's stack. The tick wakes the blocking iteration about once a second, which
        // is how limits are noticed while the server is silent.
        while (!done)
            g_main_context_iteration(m_context, TRUE);
    }

    void answered() { m_answered = true; }

    // Why the transfer was stopped from here, if it was.
    enum class Stop { None, Cancelled, NoAnswer, TooLong };
    Stop stop() const { return m_stop; }

private:
    static gboolean on_tick(gpointer self) { return static_cast<Steps*>(self)->tick(); }

    gboolean tick()
    {
        auto elapsed = Clock::now() - m_started;
        // A request to stop wins over a time limit reached in the same tick. Limits are seen only
        // at ticks: with 30 s to connect, the halt comes at the first tick at or after 30 s,
        // counted from construction and not from the latest redirect.
        if (m_sink.keep_going && !m_sink.keep_going())
            halt(Stop::Cancelled);
        else if (!m_answered && elapsed >= m_options.connect_timeout)
            halt(Stop::NoAnswer);
        else if (m_options.total_timeout.count() > 0 && elapsed >= m_options.total_timeout)
            halt(Stop::TooLong);
        return G_SOURCE_CONTINUE;
    }

    void halt(Stop why)
    {
        // The first reason stays, since later ticks may find another limit passed while the
        // cancelled operation is still ending.
        if (m_stop != Stop::None)
            return;
        m_stop = why;
        g_cancellable_cancel(m_cancellable);
    }

    GMainContext* m_context;
    GCancellable* m_cancellable;
    GSource* m_tick { nullptr };
    TransferOptions const& m_options;
    TransferSink& m_sink;
    Clock::time_point m_started;
    // Set by the first reply, a redirect included; from then on connect_timeout no longer applies.
    bool m_answered { false };
    Stop m_stop { Stop::None };
};

// Result of one send, kept on the stack of transfer. Its scope must not end before done is set, as
// on_sent writes through a pointer to it. On failure stream stays null and error says why.
struct Sent {
    bool done { false };
    GInputStream* stream { nullptr };
    GError* error { nullptr };
};

void on_sent(GObject* session, GAsyncResult* result, gpointer data)
{
    auto& sent = *static_cast<Sent*>(data);
    sent.stream = soup_session_send_finish(SOUP_SESSION(session), result, &sent.error);
    sent.done = true;
}

struct Read {
    bool done { false };
    GBytes* bytes { nullptr };
    GError* error { nullptr };
};

void on_read(GObject* stream, GAsyncResult* result, gpointer data)
{
    auto& read = *static_cast<Read*>(data);
    read.bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &read.error);
    read.done = true;
}

// Why a step of a transfer that did not stop on request failed.
std::string why_failed(Steps::Stop stop, GError const* error, TransferOptions const& options)
{
    // The reason for a halt comes before the error, because after a cancel GLib reports just a
    // cancelled operation and not which limit was passed.
    if (stop == Steps::Stop::NoAnswer)
        return fmt::format("no answer within {} s", options.connect_timeout.count());
    if (stop == Steps::Stop::TooLong)
        return fmt::format("the transfer took longer than {} s", options.total_timeout.count());
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return fmt::format("nothing arrived for {} s", options.stall_timeout.count());
    return error ? error->message : "unknown error";
}

} // namespace

Result<> check_header(std::string const& name, std::string const& value)
{
    constexpr std::string_view token_chars = "!#$%&'*+-.^_`|~0123456789"
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (name.empty() || name.find_first_not_of(token_chars) != std::string::npos)
        return fail(fmt::format("Not a header name: {}", name));
    // The length 3 is given because the literal holds a zero character, at which a plain C string
    // would end; CR, LF and zero are all refused.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return fail(fmt::format("The value of header {} holds a line break", name));
    return {};
}

Result<> transfer(std::string const& url, TransferOptions const& options, TransferSink& sink)
{
    if (!is_https(url))
        return fail(fmt::format("Refused to fetch {}: only https addresses are fetched", url));
    for (auto const& [name, value] : options.headers)
        TRY_VOID(check_header(name, value));

    Steps steps(options, sink);
    // Blocking reads wait at most the stall time for the next bytes.
    Owned<SoupSession> session(soup_session_new_with_options("timeout",
        static_cast<guint>(std::max<std::int64_t>(1, options.stall_timeout.count())), nullptr));
    if (!options.user_agent.empty())
        soup_session_set_user_agent(session.get(), options.user_agent.c_str());
    if (!options.ca_file.empty()) {
        GError* raw = nullptr;
        Owned<GTlsDatabase> authorities(g_tls_file_database_new(options.ca_file.c_str(), &raw));
        Error error(raw);
        if (!authorities)
            return fail(fmt::format("Failed to read the authorities in {}: {}", options.ca_file.string(), error->message));
        soup_session_set_tls_database(session.get(), authorities.get());
    }
    auto failed = [&url](std::string const& why) { return fail(fmt::format("Failed to fetch {}: {}", url, why)); };
    // A step that ended without its result: stopped on request, or failed.
    auto ended = [&](GError const* error) {
        if (steps.stop() == Steps::Stop::Cancelled)
            return fail(transfer_cancelled);
        return failed(why_failed(steps.stop(), error, options));
    };

    // Redirects are followed here, so that every address on the way is held to https.
    std::string address = url;
    Owned<SoupMessage> message;
    Owned<GInputStream> body;
    for (unsigned hops = 0;; ++hops) {
        message.reset(soup_message_new("GET", address.c_str()));
        if (!message)
            return failed(fmt::format("{} is not an address", address));
        // Without this flag libsoup would follow a redirect itself, and is_https would not see the
        // new address.
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        auto* request_headers = soup_message_get_request_headers(message.get());
        for (auto const& [name, value] : options.headers)
            soup_message_headers_replace(request_headers, name.c_str(), value.c_str());

        Sent sent;
        soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, steps.cancellable(), &on_sent, &sent);
        steps.wait(sent.done);
        Error error(sent.error);
        body.reset(sent.stream);
        if (!body)
            return ended(error.get());
        steps.answered();

        auto status = soup_message_get_status(message.get());
        // 304 lies in the redirect range but names no new address; it leaves the loop and is
        // refused by the 2xx test below.
        if (!SOUP_STATUS_IS_REDIRECTION(status) || status == SOUP_STATUS_NOT_MODIFIED)
            break;
        auto const* location = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
        if (!location)
            return failed(fmt::format("the server answered with status {} and no new address", status));
        if (hops + 1 >= max_redirects)
            return failed(fmt::format("more than {} redirects", max_redirects));
        GError* raw = nullptr;
        system::String next(g_uri_resolve_relative(address.c_str(), location, G_URI_FLAGS_NONE, &raw));
        Error resolve_error(raw);
        if (!next)
            return failed(fmt::format("the server redirected to {}, which is not an address", location));
        address = next.get();
        if (!is_https(address))
            return failed(fmt::format("the server redirected to {}, which is not an https address", address));
        g_input_stream_close(body.get(), nullptr, nullptr);
    }

    auto status = soup_message_get_status(message.get());
    if (status < 200 || status > 299)
        return failed(fmt::format("the server answered with status {}", status));
    auto* response_headers = soup_message_get_response_headers(message.get());
    std::optional<std::uint64_t> length;
    // A chunked reply announces no length, so length stays empty and the limit is held by the
    // count in the read loop.
    if (soup_message_headers_get_encoding(response_headers) == SOUP_ENCODING_CONTENT_LENGTH)
        length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(response_headers));
    if (length && options.max_bytes > 0 && *length > options.max_bytes)
        return failed(fmt::format("The reply announces {} bytes, more than the limit of {}", *length, options.max_bytes));
    if (sink.started)
        sink.started(length);

    std::uint64_t received = 0;
    for (;;) {
        Read read;
        g_input_stream_read_bytes_async(body.get(), piece_size, G_PRIORITY_DEFAULT, steps.cancellable(), &on_read, &read);
        steps.wait(read.done);
        Error error(read.error);
        if (!read.bytes)
            return ended(error.get());
        gsize size = 0;
        auto const* data = static_cast<std::uint8_t const*>(g_bytes_get_data(read.bytes, &size));
        std::span<std::uint8_t const> piece(data, size);
        Result<> taken;
        if (size > 0) {
            received += size;
            // Tested before the sink sees the piece, so it is never given more than max_bytes:
            // with a limit of 100 and 90 received, a piece of 20 makes 110 and is not passed on.
            if (options.max_bytes > 0 && received > options.max_bytes)
                taken = fail(fmt::format("The reply is larger than the limit of {} bytes", options.max_bytes));
            else if (sink.received)
                taken = sink.received(piece);
        }
        // piece points into these bytes, so the sink must be done with them when it returns. Its
        // result waits in taken so that the release happens on failure too.
        g_bytes_unref(read.bytes);
        if (!taken)
            return failed(taken.error());
        if (size == 0)
            break;
    }
    // A stream can end early without an error; 700 of 1000 announced bytes would otherwise count
    // as success.
    if (length && received != *length)
        return failed(fmt::format("the reply ended after {} of its {} bytes", received, *length));
    return {};
}

Result<std::string> fetch_text(std::string const& url, TransferOptions const& options, std::function<bool()> keep_going)
{
    std::string body;
    TransferSink sink;
    sink.received = [&body](std::span<std::uint8_t const> bytes) -> Result<> {
        body.append(reinterpret_cast<char const*>(bytes.data()), bytes.size());
        return {};
    };
    sink.keep_going = std::move(keep_going);
    // The sink holds body by reference, which works because transfer returns only when it has
    // finished. On failure the text gathered so far is dropped.
    TRY_VOID(transfer(url, options, sink));
    return body;
}

} // namespace runtime::updater
