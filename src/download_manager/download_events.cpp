#include "download_manager/download_events.hpp"

namespace velk::downloads {

runtime::Json started_payload(DownloadStarted const& started)
{
    runtime::Json payload = runtime::Json::object();
    payload["filename"] = started.filename;
    payload["id"] = started.id;
    return payload;
}

runtime::Json completed_payload(DownloadCompleted const& completed)
{
    runtime::Json payload = runtime::Json::object();
    payload["id"] = completed.id;
    payload["filename"] = completed.filename;
    payload["downloaded"] = completed.bytes;
    payload["total"] = completed.bytes;
    payload["status"] = "completed";
    return payload;
}

runtime::Result<> emit_download_started(runtime::App const& app, DownloadStarted const& started)
{
    return app.emit("download_started", started_payload(started));
}

runtime::Result<> emit_download_completed(runtime::App const& app, DownloadCompleted const& completed)
{
    return app.emit("download_completed", completed_payload(completed));
}

} // namespace velk::downloads
