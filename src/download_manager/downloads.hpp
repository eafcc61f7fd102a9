#pragma once
// Files the hosted pages hand out, written into the user's download folder: chunked
// downloads (opened, appended to piece by piece, then finalized or cancelled), one-shot
// downloads, and the folder shown in the file manager. Every download is written to a part
// file and named only once complete; the events "download_started" and
// "download_completed" tell the web interface. Safe from any thread; no lock is held while
// a file is created or an event emitted.

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace velk::downloads {

// A one-shot download larger than this is refused: it sits in memory whole.
inline constexpr std::uint64_t max_one_shot_bytes = 104'857'600;
// A chunked download that receives nothing for this long is taken for abandoned (its page
// went away) and its part file deleted.
inline constexpr std::chrono::minutes abandoned_after { 10 };

// Opens a new download under the sanitised `filename`; its id.
[[nodiscard]] runtime::Result<std::string> init_chunked_download(runtime::App const& app, std::string const& filename);
[[nodiscard]] runtime::Result<> append_download_chunk(std::string const& id, std::span<std::uint8_t const> chunk);
// Names the file once exactly `total_bytes` were written; otherwise deletes it.
[[nodiscard]] runtime::Result<std::string> finalize_chunked_download(runtime::App const& app, std::string const& id,
    std::uint64_t total_bytes);
// Deletes what was written; an unknown id only logs.
void cancel_chunked_download(std::string const& id);
[[nodiscard]] runtime::Result<std::string> save_download(runtime::App const& app, std::span<std::uint8_t const> data,
    std::string const& filename);
[[nodiscard]] runtime::Result<> open_downloads_dir(runtime::App const& app);

// Ends downloads idle since before `idle_since` (their pages went away) and deletes their
// part files. Run by every new download; tests call it with their own time.
void sweep_abandoned(std::chrono::steady_clock::time_point idle_since);

inline constexpr char log_target[] = "app_lib::download_manager";

} // namespace velk::downloads
