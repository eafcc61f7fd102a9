/*
 * Builds the JSON payload of a started or completed download from its event's field table and
 * emits it under that event's name.
 */
#include "download_manager/download_events.hpp"

namespace velk::downloads {

// Serves both "downloaded" and "total", which are therefore equal.
runtime::Json completed_bytes(DownloadCompleted const& completed)
{
    return completed.bytes;
}

runtime::Result<> emit_download_started(runtime::App const& app, DownloadStarted const& started)
{
    return app.emit(std::string(download_started.name), events::payload_of(download_started, started));
}

runtime::Result<> emit_download_completed(runtime::App const& app, DownloadCompleted const& completed)
{
    return app.emit(std::string(download_completed.name), events::payload_of(download_completed, completed));
}

} // namespace velk::downloads
