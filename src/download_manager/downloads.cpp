#include "download_manager/downloads.hpp"

#include "download_manager/download_events.hpp"
#include "download_manager/file_name.hpp"
#include "download_manager/part_file.hpp"
#include "window_manager/uuid.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velk::downloads {

namespace {

struct ActiveDownload {
    explicit ActiveDownload(PartFile file)
        : file(std::move(file))
    {
    }
    std::mutex lock; // serialises writes; never taken with the registry's lock
    PartFile file;
    std::chrono::steady_clock::time_point last_activity { std::chrono::steady_clock::now() };
};

using Handle = std::shared_ptr<ActiveDownload>;

// The running chunked downloads, by id. Process-wide: the downloads of every window.
class Registry {
public:
    void insert(std::string const& id, Handle download)
    {
        std::scoped_lock hold(m_lock);
        m_entries[id] = std::move(download);
    }
    [[nodiscard]] Handle find(std::string const& id)
    {
        std::scoped_lock hold(m_lock);
        auto found = m_entries.find(id);
        return found == m_entries.end() ? nullptr : found->second;
    }
    [[nodiscard]] Handle remove(std::string const& id)
    {
        std::scoped_lock hold(m_lock);
        auto found = m_entries.find(id);
        if (found == m_entries.end())
            return nullptr;
        auto out = std::move(found->second);
        m_entries.erase(found);
        return out;
    }
    [[nodiscard]] std::vector<std::pair<std::string, Handle>> entries()
    {
        std::scoped_lock hold(m_lock);
        return { m_entries.begin(), m_entries.end() };
    }

private:
    std::mutex m_lock;
    std::map<std::string, Handle> m_entries;
};

Registry& registry()
{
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
    std::scoped_lock hold(download->lock);
    download->file.discard();
    runtime::log::info(log_target, "Cleaned up incomplete download: " + id);
}

} // namespace

void sweep_abandoned(std::chrono::steady_clock::time_point idle_since)
{
    for (auto const& [id, download] : registry().entries()) {
        bool idle = false;
        {
            std::scoped_lock hold(download->lock);
            idle = download->last_activity < idle_since;
        }
        if (idle && registry().remove(id))
            drop(id, download);
    }
}

runtime::Result<std::string> init_chunked_download(runtime::App const& app, std::string const& filename)
{
    sweep_abandoned(std::chrono::steady_clock::now() - abandoned_after);
    auto id = make_uuid_v4();
    auto folder = TRY(downloads_folder(app));
    auto name = sanitize_filename(filename);
    auto file = TRY(PartFile::create(folder, name));
    registry().insert(id, std::make_shared<ActiveDownload>(std::move(file)));
    if (auto sent = emit_download_started(app, { name, id }); !sent)
        runtime::log::error(log_target, "Failed to emit download_started event: " + sent.error());
    return id;
}

runtime::Result<> append_download_chunk(std::string const& id, std::span<std::uint8_t const> chunk)
{
    auto download = registry().find(id);
    if (!download)
        return runtime::fail("Download not found: " + id);
    std::unique_lock hold(download->lock);
    auto written = download->file.write(chunk);
    download->last_activity = std::chrono::steady_clock::now();
    hold.unlock();
    if (written)
        return {};
    // A file that lost a piece can only be wrong: it goes, and the page's cancel finds
    // nothing left to do.
    if (registry().remove(id))
        drop(id, download);
    return runtime::fail("Failed to write chunk: " + written.error());
}

runtime::Result<std::string> finalize_chunked_download(runtime::App const& app, std::string const& id,
    std::uint64_t total_bytes)
{
    auto download = registry().remove(id);
    if (!download)
        return runtime::fail("Download not found: " + id);
    std::unique_lock hold(download->lock);
    auto written = download->file.written();
    if (written != total_bytes) {
        download->file.discard();
        return runtime::fail(fmt::format("Download incomplete: {} bytes were written but {} were announced", written,
            total_bytes));
    }
    auto path = download->file.finish();
    hold.unlock();
    if (!path)
        return runtime::fail(path.error());
    if (auto sent = emit_download_completed(app, { id, path->filename().string(), written }); !sent)
        runtime::log::error(log_target, "Failed to emit download_completed event: " + sent.error());
    return id;
}

void cancel_chunked_download(std::string const& id)
{
    if (auto download = registry().remove(id))
        drop(id, download);
    else
        runtime::log::warn(log_target, "Attempted to cancel non-existent download: " + id);
}

runtime::Result<std::string> save_download(runtime::App const& app, std::span<std::uint8_t const> data,
    std::string const& filename)
{
    auto id = make_uuid_v4();
    auto folder = TRY(downloads_folder(app));
    if (data.size() > max_one_shot_bytes)
        return runtime::fail(fmt::format("File too large to save in one piece: {} MB (at most {} MB)",
            data.size() / 1'048'576, max_one_shot_bytes / 1'048'576));
    auto file = TRY(PartFile::create(folder, sanitize_filename(filename)));
    if (auto written = file.write(data); !written)
        return runtime::fail("Failed to write file: " + written.error());
    auto path = TRY(file.finish());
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
