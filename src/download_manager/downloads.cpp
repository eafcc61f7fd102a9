/*
 * Saves downloads from web pages into the downloads folder, either in chunks or in one piece. A
 * chunked download is opened by init_chunked_download(), fed by append_download_chunk() and ended
 * by finalize_chunked_download() or cancel_chunked_download(); in between it lives in a
 * process-wide registry under its id and can be reached only by the page that opened it. Bytes go
 * to a part file that gets its final name at the end. A timer cancels downloads that stay idle,
 * and whoever takes the entry out of the registry is the one to finish or discard it.
 */
#include "download_manager/downloads.hpp"

#include "download_manager/download_events.hpp"
#include "download_manager/file_name.hpp"
#include "download_manager/part_file.hpp"
#include "shared/uuid.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace velk::downloads {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the registry and the calls working on it, so it outlives its removal from the registry
// until the last of them is done. `lock` guards `file` and `last_activity`; `owner` is const, so
// the registry can read it under its own lock.
struct ActiveDownload {
    ActiveDownload(PartFile file, std::string owner, Clock::time_point now)
        : file(std::move(file))
        , owner(std::move(owner))
        , last_activity(now)
    {
    }
    std::mutex lock; // serialises writes; never taken with the registry's lock
    PartFile file;
    std::string const owner; // the web view that opened it
    Clock::time_point last_activity;
};

using Handle = std::shared_ptr<ActiveDownload>;

// The running chunked downloads, by id. Process-wide: the downloads of every window.
class Registry {
public:
    // Adds the download unless its page, or the program, holds as many as it may; the
    // refusal's text otherwise.
    [[nodiscard]] runtime::Result<> insert(std::string const& id, Handle download, Limits const& limits)
    {
        // The count and the insertion happen under one lock, so two threads cannot both take the
        // last free place.
        std::scoped_lock hold(m_lock);
        TRY_VOID(room_for(download->owner, limits));
        m_entries[id] = std::move(download);
        return {};
    }
    [[nodiscard]] runtime::Result<> check_room(std::string const& owner, Limits const& limits)
    {
        std::scoped_lock hold(m_lock);
        return room_for(owner, limits);
    }
    // The download `id` when `owner` opened it; any owner when `owner` is null.
    [[nodiscard]] Handle find(std::string const& id, std::string const* owner)
    {
        std::scoped_lock hold(m_lock);
        auto found = m_entries.find(id);
        // Another page's download looks the same as an unknown id, so a page cannot learn that it
        // exists.
        if (found == m_entries.end() || (owner && found->second->owner != *owner))
            return nullptr;
        return found->second;
    }
    [[nodiscard]] Handle remove(std::string const& id, std::string const* owner)
    {
        std::scoped_lock hold(m_lock);
        auto found = m_entries.find(id);
        if (found == m_entries.end() || (owner && found->second->owner != *owner))
            return nullptr;
        // Moved out before the erase, so the download lives on in the caller's hands. Of several
        // threads that try to end one download, only one gets it; the others get null.
        auto out = std::move(found->second);
        m_entries.erase(found);
        return out;
    }
    // Removes `id` only while it is still `download` (not a later one under the same id).
    [[nodiscard]] bool remove_if(std::string const& id, Handle const& download)
    {
        std::scoped_lock hold(m_lock);
        auto found = m_entries.find(id);
        if (found == m_entries.end() || found->second != download)
            return false;
        m_entries.erase(found);
        return true;
    }

    Limits limits()
    {
        std::scoped_lock hold(m_lock);
        return m_limits;
    }
    Limits set_limits(Limits limits)
    {
        std::scoped_lock hold(m_lock);
        // Gives back the limits that were in force, so a caller can restore them.
        return std::exchange(m_limits, limits);
    }

private:
    // The caller must hold m_lock, which cannot be taken twice by one thread. The new download is
    // not counted yet, hence `>=`: with per_page 3, a page with two running may start another and
    // a page with three may not.
    runtime::Result<> room_for(std::string const& owner, Limits const& limits) const
    {
        if (m_entries.size() >= limits.in_all)
            return runtime::fail(fmt::format("Too many downloads in progress (at most {})", limits.in_all));
        auto of_owner = std::ranges::count_if(m_entries, [&](auto const& entry) { return entry.second->owner == owner; });
        if (static_cast<std::size_t>(of_owner) >= limits.per_page)
            return runtime::fail(fmt::format("Too many downloads in progress from this page (at most {})", limits.per_page));
        return {};
    }

    std::mutex m_lock;
    std::map<std::string, Handle> m_entries;
    Limits m_limits;
};

Registry& registry()
{
    // Built on first use, which the language makes safe when several threads come at once.
    static Registry instance;
    return instance;
}

runtime::Result<std::filesystem::path> downloads_folder(runtime::App const& app)
{
    auto folder = app.system().known_folder(runtime::KnownFolder::Downloads);
    if (!folder)
        return runtime::fail(std::string("Could not determine downloads directory"));
    return *folder;
}

// Ends a download that will not be finished: its part file goes.
void drop(std::string const& id, Handle const& download)
{
    // Waits for a chunk that is being written. Callers take the download out of the registry
    // first, so no later chunk can find it.
    std::scoped_lock hold(download->lock);
    download->file.discard();
    runtime::log::info(log_target, "Cleaned up incomplete download: " + id);
}

// Looks at download `id` once it may have been idle for the limit: cancels it when nothing
// came since, else looks again when the limit would be reached.
void watch_idle(runtime::App const& app, std::string const& id, Handle const& download, std::chrono::milliseconds after)
{
    // The timer does not keep the download alive: once it has been finished or cancelled and
    // released, lock() gives null and the chain of timers ends.
    std::weak_ptr<ActiveDownload> watched = download;
    app.set_timer(after, [app, id, watched] {
        auto download = watched.lock();
        if (!download)
            return;
        // Read anew at each look, so a changed limit also reaches downloads already running, from
        // their next look on.
        auto limit = registry().limits().idle;
        Clock::time_point last;
        {
            // Held only to copy the time, and released before the registry's lock is taken.
            std::scoped_lock hold(download->lock);
            last = download->last_activity;
        }
        auto idle = app.now() - last;
        if (idle < limit) {
            // With a limit of 60 s and the last chunk at 20 s, the look at 60 s finds 40 s idle
            // and comes back 20 s later. Rounding up matters at the end: a remainder of 0.3 ms
            // would otherwise become a wait of 0 ms and a look before the limit.
            watch_idle(app, id, download, std::chrono::ceil<std::chrono::milliseconds>(limit - idle));
            return;
        }
        // The page may have finished or cancelled the download since the time was read; then it is
        // no longer this timer's to drop.
        if (!registry().remove_if(id, download))
            return;
        runtime::log::warn(log_target, fmt::format("Download {} received nothing for {} s and was cancelled", id,
            std::chrono::duration_cast<std::chrono::seconds>(idle).count()));
        drop(id, download);
    });
}

bool is_part_file_name(std::string const& name)
{
    std::string_view const suffix = part_file_suffix;
    // At least one character must stand between the leading dot and the suffix, so the two alone
    // do not match.
    return name.size() > suffix.size() + 1 && name.front() == '.' && name.ends_with(suffix);
}

} // namespace

Limits limits()
{
    return registry().limits();
}

Limits set_limits(Limits limits)
{
    return registry().set_limits(limits);
}

runtime::Result<std::string> init_chunked_download(runtime::App const& app, std::string const& owner,
    std::string const& filename)
{
    // One copy serves both room checks and the timer, even if the limits are changed meanwhile.
    auto const bounds = limits();
    auto id = make_uuid_v4();
    auto folder = TRY(downloads_folder(app));
    // Refuses before a file is created. insert() checks again, since other downloads may have
    // taken the room by then.
    TRY_VOID(registry().check_room(owner, bounds));
    auto name = sanitize_filename(filename);
    auto file = TRY(PartFile::create(folder, name));
    auto download = std::make_shared<ActiveDownload>(std::move(file), owner, app.now());
    // The part file goes with the download when the registry refuses it.
    TRY_VOID(registry().insert(id, download, bounds));
    watch_idle(app, id, download, bounds.idle);
    // A lost event does not undo the download: it is registered and watched by now, and the page
    // gets its id from the return value.
    if (auto sent = emit_download_started(app, { name, id }); !sent)
        runtime::log::error(log_target, "Failed to emit download_started event: " + sent.error());
    return id;
}

runtime::Result<> append_download_chunk(runtime::App const& app, std::string const& owner, std::string const& id,
    std::span<std::uint8_t const> chunk)
{
    auto download = registry().find(id, &owner);
    if (!download)
        return runtime::fail("Download not found: " + id);
    auto const reserve = limits().free_space_reserve;
    std::unique_lock hold(download->lock);
    // The space must cover the reserve and the chunk: with 500 bytes reserved and a chunk of 20,
    // 519 free bytes refuse it and 520 let it through. When the free space cannot be told, the
    // write is tried anyway.
    auto free = download->file.free_space();
    auto written = free && *free < reserve + chunk.size()
        ? runtime::Result<>(runtime::fail(fmt::format("not enough free space in the download folder ({} MB are kept free)",
              reserve / 1'048'576)))
        : download->file.write(chunk);
    // A refused or failed write counts as activity too.
    download->last_activity = app.now();
    // Must come before the clean-up below: drop() takes this same lock and would wait for itself
    // forever.
    hold.unlock();
    if (written)
        return {};
    // A file that lost a piece can only be wrong: it goes, and the page's cancel finds
    // nothing left to do.
    if (registry().remove_if(id, download))
        drop(id, download);
    return runtime::fail("Failed to write chunk: " + written.error());
}

runtime::Result<std::string> finalize_chunked_download(runtime::App const& app, std::string const& owner,
    std::string const& id, std::uint64_t total_bytes)
{
    // Taken out first, so the id is used up whatever follows: a second call, also after a failure,
    // gets "Download not found".
    auto download = registry().remove(id, &owner);
    if (!download)
        return runtime::fail("Download not found: " + id);
    std::unique_lock hold(download->lock);
    auto written = download->file.written();
    // Too many bytes are refused just as too few are, and the part file is discarded.
    if (written != total_bytes) {
        download->file.discard();
        return runtime::fail(fmt::format("Download incomplete: {} bytes were written but {} were announced", written,
            total_bytes));
    }
    // Still under the lock, so the file is not renamed in the middle of a write.
    auto path = download->file.finish();
    hold.unlock();
    if (!path)
        return runtime::fail(path.error());
    if (auto sent = emit_download_completed(app, { id, path->filename().string(), written }); !sent)
        runtime::log::error(log_target, "Failed to emit download_completed event: " + sent.error());
    return id;
}

void cancel_chunked_download(std::string const& owner, std::string const& id)
{
    // The page gets no error for an id that is unknown, already ended or another page's; it is
    // only logged.
    if (auto download = registry().remove(id, &owner))
        drop(id, download);
    else
        runtime::log::warn(log_target, "Attempted to cancel non-existent download: " + id);
}

void remove_leftover_part_files(runtime::App const& app)
{
    // Goes by name and type and does not ask the registry, so it must run before the first
    // download starts: the part file of a running one would match as well.
    auto folder = app.system().known_folder(runtime::KnownFolder::Downloads);
    if (!folder)
        return;
    std::error_code error;
    std::size_t removed = 0;
    for (auto const& entry : std::filesystem::directory_iterator(*folder, error)) {
        auto name = entry.path().filename().string();
        // An entry whose type cannot be read is skipped, and one that cannot be removed is just
        // not counted. is_regular_file() follows a link to its target, which is why is_symlink()
        // is asked as well.
        std::error_code ignored;
        // Only plain files of the part-file form: never a link or a folder that looks like one.
        if (!is_part_file_name(name) || !entry.is_regular_file(ignored) || entry.is_symlink(ignored))
            continue;
        if (std::filesystem::remove(entry.path(), ignored))
            ++removed;
    }
    if (removed > 0)
        runtime::log::info(log_target, fmt::format("Removed {} unfinished downloads left by an earlier run", removed));
}

runtime::Result<std::string> save_download(runtime::App const& app, std::span<std::uint8_t const> data,
    std::string const& filename)
{
    // Nothing is registered here, so this download has no idle timer, counts toward no limit and
    // sends no "download_started"; the id only names it in the completed event and the return
    // value.
    auto id = make_uuid_v4();
    auto folder = TRY(downloads_folder(app));
    // Checked before the part file is created, so a refusal leaves nothing in the folder.
    if (data.size() > max_one_shot_bytes)
        return runtime::fail(fmt::format("File too large to save in one piece: {} MB (at most {} MB)",
            data.size() / 1'048'576, max_one_shot_bytes / 1'048'576));
    auto file = TRY(PartFile::create(folder, sanitize_filename(filename)));
    if (auto written = file.write(data); !written)
        return runtime::fail("Failed to write file: " + written.error());
    auto path = TRY(file.finish());
    // The file already has its final name, so a failed event is logged and the save still
    // succeeds.
    if (auto sent = emit_download_completed(app, { id, path.filename().string(), data.size() }); !sent)
        runtime::log::error(log_target, "Failed to emit download_completed event: " + sent.error());
    return id;
}

runtime::Result<> open_downloads_dir(runtime::App const& app)
{
    auto folder = TRY(downloads_folder(app));
    if (auto opened = app.system().open_path(folder); !opened)
        return runtime::fail("Failed to open downloads folder: " + opened.error());
    return {};
}

} // namespace velk::downloads
