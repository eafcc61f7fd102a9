#pragma once
// Downloads the web engine starts by itself (an attachment navigation, a link the tab
// script did not take) go the way of the page's own: a hidden part file in the download
// folder, named only once complete, with the same events and the same failure report.
// Called by the framework on the main thread; the record of running downloads is its own.

#include "runtime/downloads.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace velk::downloads {

class EngineDownloads final : public runtime::DownloadHandler {
public:
    [[nodiscard]] runtime::Result<std::filesystem::path> destination(runtime::App const& app,
        runtime::EngineDownload const& download) override;
    void finished(runtime::App const& app, runtime::EngineDownload const& download,
        runtime::Result<std::uint64_t> outcome) override;

private:
    struct Entry {
        std::string id; // the download id the events carry
        std::filesystem::path folder;
        std::string name; // sanitised
        std::filesystem::path part;
    };

    std::mutex m_lock; // only around m_running; never held while a file moves or an event goes out
    std::map<std::uint64_t, Entry> m_running;
};

// The name an engine download is saved under before sanitising: the server's, else the last
// segment of the address without its query, else "download".
[[nodiscard]] std::string engine_download_name(runtime::EngineDownload const& download);

} // namespace velk::downloads
