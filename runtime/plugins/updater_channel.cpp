/*
 * Reports a download's progress to a page in a few ordered messages. started() begins the timing,
 * progress() adds up bytes until a size or time limit is reached, and finished() sends the
 * remainder before the closing message. send() wraps each message for the page's callback and
 * posts it to the application.
 */
#include "plugins/updater_channel.hpp"


namespace runtime {

namespace {

constexpr auto flush_interval = std::chrono::milliseconds(100);
constexpr std::uint64_t flush_bytes = 1 << 20;

} // namespace

DownloadChannel::DownloadChannel(App app, std::string webview, std::optional<std::uint64_t> handler)
    : m_app(std::move(app))
    , m_webview(std::move(webview))
    , m_handler(handler)
{
}

void DownloadChannel::started(std::optional<std::uint64_t> content_length)
{
    Json data = Json::object();
    if (content_length)
        data["contentLength"] = *content_length;
    send({ { "event", "Started" }, { "data", std::move(data) } });
    // Starts the first interval now; from the default time point the first chunk would count as
    // overdue.
    m_last_flush = std::chrono::steady_clock::now();
}

void DownloadChannel::progress(std::uint64_t chunk_length)
{
    m_pending += chunk_length;
    // Three quick chunks of 400 KiB make 1200 KiB, past the 1 MiB limit, so the third sends one
    // message for their sum. The time limit is tested when a chunk arrives; no timer runs.
    if (m_pending >= flush_bytes || std::chrono::steady_clock::now() - m_last_flush >= flush_interval)
        flush();
}

void DownloadChannel::finished()
{
    // Bytes below both limits are still pending here and must go out before "Finished" for the
    // lengths to add up.
    flush();
    send({ { "event", "Finished" } });
}

void DownloadChannel::flush()
{
    m_last_flush = std::chrono::steady_clock::now();
    if (m_pending == 0)
        return;
    send({ { "event", "Progress" }, { "data", { { "chunkLength", m_pending } } } });
    m_pending = 0;
}

void DownloadChannel::send(Json message)
{
    if (!m_handler)
        return;
    // The ids count from 0 without gaps, as the number advances only for messages built here.
    Json envelope = { { "kind", "event" }, { "handler", *m_handler }, { "event", download_event_name },
        { "id", m_sent++ }, { "payload", std::move(message) } };
    // Posted work runs in order, so the page sees the messages as they were sent. A page
    // that has gone away simply misses them; the download goes on.
    (void)m_app.post([app = m_app, webview = m_webview, message = to_json_text(envelope)] {
        // The web view is looked up by name when the work runs, since it may have closed after the
        // post.
        if (auto target = app.get_webview(webview))
            (void)target->deliver(message);
    });
}

} // namespace runtime
