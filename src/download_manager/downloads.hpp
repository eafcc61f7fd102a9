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

// What the pages may hold open. Every chunked download keeps a file open, and the command
// channel is open to every hosted page: without bounds a page could open downloads until the
// process runs out of file descriptors. A person downloads a handful of files at once, and
// the tab script streams one download per link clicked.
struct Limits {
    std::size_t per_page { 8 };  // downloads in flight opened by one web view
    std::size_t in_all { 32 };   // in flight in the whole program
    // A download that receives nothing for this long is taken for abandoned (its page went
    // away mid-stream) and cancelled; its part file is deleted.
    std::chrono::milliseconds idle { std::chrono::minutes(10) };
    // Free space a chunk may not eat into: a download may be as large as the user's disk
    // allows, but it never fills the disk the rest of the system lives on.
    std::uint64_t free_space_reserve { 1ULL << 30 };
};
[[nodiscard]] Limits limits();
// Tests narrow them; the previous limits.
Limits set_limits(Limits limits);

// Every chunked download belongs to the web view that opened it (`owner`, the caller's
// label); the commands of any other web view do not find it.

// Opens a new download under the sanitised `filename`; its id. The idle limit counts on the
// loop's clock (App::now) and its timer.
[[nodiscard]] runtime::Result<std::string> init_chunked_download(runtime::App const& app, std::string const& owner,
    std::string const& filename);
[[nodiscard]] runtime::Result<> append_download_chunk(runtime::App const& app, std::string const& owner,
    std::string const& id, std::span<std::uint8_t const> chunk);
// Names the file once exactly `total_bytes` were written; otherwise deletes it.
[[nodiscard]] runtime::Result<std::string> finalize_chunked_download(runtime::App const& app, std::string const& owner,
    std::string const& id, std::uint64_t total_bytes);
// Deletes what was written; an unknown id only logs.
void cancel_chunked_download(std::string const& owner, std::string const& id);
[[nodiscard]] runtime::Result<std::string> save_download(runtime::App const& app, std::span<std::uint8_t const> data,
    std::string const& filename);
[[nodiscard]] runtime::Result<> open_downloads_dir(runtime::App const& app);

// Deletes the part files an earlier run left in the download folder (it ended, or was
// ended, mid-download). Run once at start, before any page can download.
void remove_leftover_part_files(runtime::App const& app);

inline constexpr char log_target[] = "app_lib::download_manager";

} // namespace velk::downloads
