#pragma once
// The download events for the web interface, to every listener.

#include "runtime/app.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <string>

namespace velk::downloads {

struct DownloadStarted {
    std::string filename; // sanitised, before any number that made it unique
    std::string id;
};

struct DownloadCompleted {
    std::string id;
    std::string filename; // the file's name in the download folder
    std::uint64_t bytes { 0 };
};

// {"filename", "id"} in that order.
[[nodiscard]] runtime::Json started_payload(DownloadStarted const& started);
// {"id", "filename", "downloaded", "total", "status": "completed"} in that order.
[[nodiscard]] runtime::Json completed_payload(DownloadCompleted const& completed);

[[nodiscard]] runtime::Result<> emit_download_started(runtime::App const& app, DownloadStarted const& started);
[[nodiscard]] runtime::Result<> emit_download_completed(runtime::App const& app, DownloadCompleted const& completed);

} // namespace velk::downloads
