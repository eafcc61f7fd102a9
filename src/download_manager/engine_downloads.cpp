/*
 * Gives the web engine a file to write each of its own downloads to, then turns the outcome into a
 * named file or a reported failure. destination() creates an empty part file, records it in
 * m_running under the engine's download id and returns its path. finished() takes that record out
 * again and either moves the file to its final name or deletes it. When destination() fails it
 * adds no record, so there is nothing for finished() to clean up.
 */
#include "download_manager/engine_downloads.hpp"

#include "download_manager/download_events.hpp"
#include "download_manager/download_failed.hpp"
#include "download_manager/downloads.hpp"
#include "download_manager/file_name.hpp"
#include "download_manager/part_file.hpp"
#include "shared/uuid.hpp"

#include "runtime/app.hpp"
#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <optional>

namespace velk::downloads {

namespace {

void report_failure(runtime::App const& app, std::string const& url, std::string const& error)
{
    runtime::log::error(log_target, "Download of " + url + " failed: " + error);
    if (auto reported = emit_download_failed(app, url, error); !reported)
        runtime::log::error(log_target, "Failed to report the failed download: " + reported.error());
}

} // namespace

std::string engine_download_name(runtime::EngineDownload const& download)
{
    if (!download.suggested_name.empty())
        return download.suggested_name;
    // The query goes first, so that a slash inside it is not taken for the last path separator: a
    // path of /files/report.pdf?from=a/b gives "report.pdf". An address ending in a slash has an
    // empty last segment and gives "download".
    auto path = download.url.substr(0, download.url.find_first_of("?#"));
    auto slash = path.rfind('/');
    auto segment = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    return segment.empty() ? "download" : segment;
}

runtime::Result<std::filesystem::path> EngineDownloads::destination(runtime::App const& app,
    runtime::EngineDownload const& download)
{
    auto folder = app.system().known_folder(runtime::KnownFolder::Downloads);
    if (!folder) {
        report_failure(app, download.url, "Could not determine downloads directory");
        return runtime::fail(std::string("Could not determine downloads directory"));
    }
    auto name = sanitize_filename(engine_download_name(download));
    auto part = PartFile::create(*folder, name);
    if (!part) {
        report_failure(app, download.url, part.error());
        return runtime::fail(part.error());
    }
    // hand_over() stops the PartFile from deleting the file when it goes out of scope; from here
    // on finished() has to move or remove it.
    Entry entry { .id = make_uuid_v4(), .folder = *folder, .name = name, .part = part->hand_over() };
    // The path and id are copied out because the entry is moved into the map below.
    auto path = entry.part;
    auto id = entry.id;
    {
        std::scoped_lock hold(m_lock);
        m_running[download.id] = std::move(entry);
    }
    if (auto sent = emit_download_started(app, { name, id }); !sent)
        runtime::log::error(log_target, "Failed to emit download_started event: " + sent.error());
    return path;
}

void EngineDownloads::finished(runtime::App const& app, runtime::EngineDownload const& download,
    runtime::Result<std::uint64_t> outcome)
{
    std::optional<Entry> entry;
    {
        // The record is taken out while the lock is held, so a second call for the same id finds
        // nothing and returns without touching the file.
        std::scoped_lock hold(m_lock);
        if (auto found = m_running.find(download.id); found != m_running.end()) {
            entry = std::move(found->second);
            m_running.erase(found);
        }
    }
    if (!entry)
        return;
    std::error_code ignored;
    if (!outcome) {
        std::filesystem::remove(entry->part, ignored);
        report_failure(app, download.url, "Download failed: " + outcome.error());
        return;
    }
    // Measured before the move, while the file still has its part name. If this fails, the byte
    // count passed in by the engine is reported instead.
    auto size = std::filesystem::file_size(entry->part, ignored);
    auto target = move_to_unique_name(entry->part, entry->folder, entry->name);
    if (!target) {
        std::filesystem::remove(entry->part, ignored);
        report_failure(app, download.url, "Failed to save download: " + target.error());
        return;
    }
    auto bytes = ignored ? *outcome : static_cast<std::uint64_t>(size);
    if (auto sent = emit_download_completed(app, { entry->id, target->filename().string(), bytes }); !sent)
        runtime::log::error(log_target, "Failed to emit download_completed event: " + sent.error());
}

} // namespace velk::downloads
