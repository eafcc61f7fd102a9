#pragma once
// The download messages of one update, sent to the page that asked for them through the
// callback it passed as `onEvent`:
//
//   {"event": "Started", "data": {"contentLength": N}}   ("contentLength" absent when unknown)
//   {"event": "Progress", "data": {"chunkLength": N}}
//   {"event": "Finished"}
//
// Each message reaches the page's bridge as an event named "updater://download" for that
// callback, in the order sent. Progress is gathered into a message at most every 100 ms (or
// 1 MiB), so that a fast download does not flood the page; the lengths still add up to the
// bytes received. Use from one worker; sending never waits for the main thread.

#include "runtime/app.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace runtime {

class DownloadChannel {
public:
    // No `handler`: the messages go nowhere.
    DownloadChannel(App app, std::string webview, std::optional<std::uint64_t> handler);

    void started(std::optional<std::uint64_t> content_length);
    void progress(std::uint64_t chunk_length);
    void finished();

private:
    void flush();
    void send(Json message);

    App m_app;
    std::string m_webview;
    std::optional<std::uint64_t> m_handler;
    std::uint64_t m_sent { 0 };
    std::uint64_t m_pending { 0 };
    std::chrono::steady_clock::time_point m_last_flush {};
};

inline constexpr char download_event_name[] = "updater://download";

} // namespace runtime
