#pragma once
// The downloads WebKit starts by itself (an attachment, a link the page left to it), taken
// over from the engine: the host names each file and hears how it ended, so no file lands
// where the engine would have put it. Main thread only.

#include "runtime/backend.hpp"
#include "signal_connection.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

namespace runtime::gtk {

class EngineDownloads {
public:
    using LabelOf = std::function<std::string(WebKitWebView*)>;

    EngineDownloads(WebKitWebContext* context, BackendHost& host, LabelOf label_of);
    EngineDownloads(EngineDownloads const&) = delete;
    EngineDownloads& operator=(EngineDownloads const&) = delete;

private:
    struct Running;
    void started(WebKitDownload* download);

    BackendHost& m_host;
    LabelOf m_label_of;
    std::uint64_t m_next_id { 1 };
    SignalConnection m_started;
};

} // namespace runtime::gtk
