#pragma once
// A download that could not be completed, told to the user: a desktop notification (unless
// switched off) and "download-failed" for the title bar's banner. Safe from any thread.

#include "shared/native_event.hpp"

#include "runtime/app.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <string>

namespace velk::downloads {

inline constexpr char failed_notification_title[] = "Downloaden mislukt";

struct DownloadFailed {
    std::string url;
    std::string error;
};
inline constexpr events::Field<DownloadFailed> download_failed_fields[] {
    events::member<&DownloadFailed::url>("url"),
    events::member<&DownloadFailed::error>("error"),
};
inline constexpr events::Event<DownloadFailed> download_failed { "download-failed", download_failed_fields };

// Sends the notification off on the task pool, never waiting for it (a failure there is
// only logged), then emits "download-failed" to every listener. "Main window not found" while there is none; "Failed to emit event: " +
// cause.
[[nodiscard]] runtime::Result<> emit_download_failed(runtime::App const& app, std::string const& url,
    std::string const& error);

} // namespace velk::downloads
