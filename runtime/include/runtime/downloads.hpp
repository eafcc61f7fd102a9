#pragma once
// Downloads the web engine starts by itself: a top-level response it does not show (an
// attachment), a link the page left to the engine. The program names the file each one is
// written to and hears how it ended; without a handler the engine's downloads are refused.
// Both calls come on the main thread.

#include "runtime/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace runtime {

class App;

struct EngineDownload {
    std::uint64_t id { 0 };      // unique in the process
    std::string webview_label;   // the web view it started in; empty when none of the program's
    std::string url;             // the address it was asked from
    std::string suggested_name;  // the server's name for it (may be empty)
};

class DownloadHandler {
public:
    virtual ~DownloadHandler() = default;
    // The file the engine is to write: an absolute path the handler made for it, which the
    // engine replaces. A failure cancels the download; the handler reports it itself.
    [[nodiscard]] virtual Result<std::filesystem::path> destination(App const& app, EngineDownload const& download) = 0;
    // Once for each download that was given a destination: the bytes the engine wrote there,
    // or why it stopped.
    virtual void finished(App const& app, EngineDownload const& download, Result<std::uint64_t> outcome) = 0;
};

} // namespace runtime
