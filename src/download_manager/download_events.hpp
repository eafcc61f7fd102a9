#pragma once
// The download events for the web interface, to every listener.

#include "shared/native_event.hpp"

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

inline constexpr events::Field<DownloadStarted> download_started_fields[] {
    events::member<&DownloadStarted::filename>("filename"),
    events::member<&DownloadStarted::id>("id"),
};
inline constexpr events::Event<DownloadStarted> download_started { "download_started", download_started_fields };

[[nodiscard]] runtime::Json completed_bytes(DownloadCompleted const& completed);
// A download is told of once it is whole: what came is all there was.
inline constexpr events::Field<DownloadCompleted> download_completed_fields[] {
    events::member<&DownloadCompleted::id>("id"),
    events::member<&DownloadCompleted::filename>("filename"),
    { "downloaded", completed_bytes, "number" },
    { "total", completed_bytes, "number" },
    { "status", [](DownloadCompleted const&) { return runtime::Json("completed"); }, "'completed'" },
};
inline constexpr events::Event<DownloadCompleted> download_completed { "download_completed", download_completed_fields };

[[nodiscard]] runtime::Result<> emit_download_started(runtime::App const& app, DownloadStarted const& started);
[[nodiscard]] runtime::Result<> emit_download_completed(runtime::App const& app, DownloadCompleted const& completed);

} // namespace velk::downloads
