/*
 * Packs the log folder and a system information record into a zip in the user's download folder,
 * then opens that folder. The archive is built under a temporary name and moved to its final one
 * only after libzip has written it completely. Until then an early return discards the open
 * archive and removes the temporary file through their destructors. libzip reads the added sources
 * when the archive is closed, so buffers and log files must last until that point.
 */
#include "logs_export/logs_export.hpp"

#include "runtime/utf8.hpp"
#include "download_manager/downloads.hpp"
#include "download_manager/part_file.hpp"
#include "logs_export/system_info.hpp"

#include "runtime/system.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace velk::logs_export {

namespace {

// Copies the text, since libzip's own string does not outlive the archive.
std::string zip_error_text(zip* archive)
{
    return zip_strerror(archive);
}

// Entries carry the moment they were added in the user's local time, as file managers and
// archivers show it.
void stamp(zip* archive, zip_int64_t index)
{
    // The index must come from a successful zip_file_add: a negative one would turn into a huge
    // unsigned index in the cast.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), std::time(nullptr), 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
}

// The archive while it is built: a hidden file in the download folder, removed unless it
// was moved to its final name.
class TemporaryArchive {
public:
    static runtime::Result<TemporaryArchive> create(std::filesystem::path const& folder)
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return runtime::fail("Failed to create zip file: " + error.message());
        // mkstemp writes the chosen name over the X's, so the pattern has to be a modifiable
        // string and afterwards holds the real path.
        auto pattern = (folder / ".velk-qv-desktop-logs-XXXXXX").string();
        int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return runtime::fail("Failed to create zip file: " + std::generic_category().message(errno));
        ::close(fd);
        return TemporaryArchive(pattern);
    }
    // Leaves the source with an empty path, so that its destructor does not remove the file the
    // new object now owns.
    TemporaryArchive(TemporaryArchive&& other) noexcept
        : m_path(std::exchange(other.m_path, {}))
    {
    }
    TemporaryArchive(TemporaryArchive const&) = delete;
    ~TemporaryArchive()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    // Called once the file has its final name; an empty path tells the destructor to leave the
    // disk alone.
    void release() { m_path.clear(); }

private:
    explicit TemporaryArchive(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    std::filesystem::path m_path;
};

// Serves the early returns: zip_discard frees the archive without writing it. After a successful
// zip_close the handle is already freed and must not come here.
struct ArchiveCloser {
    void operator()(zip* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip, ArchiveCloser>;

runtime::Result<ArchivePtr> open_archive(std::filesystem::path const& path)
{
    int error = 0;
    // mkstemp has left an empty file at this path. ZIP_TRUNCATE makes libzip start afresh instead
    // of reading it as an existing archive.
    ArchivePtr archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        std::string text = zip_error_strerror(&details);
        zip_error_fini(&details);
        return runtime::fail("Failed to create zip file: " + text);
    }
    return archive;
}

// Ownership of the copy moves in two steps: to the source once that exists, then to the archive
// once the entry is added. Each failure frees what is still held here.
runtime::Result<> add_system_info(zip* archive, std::string const& record)
{
    // The source owns a copy: libzip reads it only when the archive is written.
    auto* copy = static_cast<char*>(std::malloc(record.size() + 1));
    if (!copy)
        return runtime::fail(std::string("Failed to add system info to zip: out of memory"));
    std::copy(record.begin(), record.end(), copy);
    // The final 1 tells libzip to free the buffer together with the source.
    auto* source = zip_source_buffer(archive, copy, record.size(), 1);
    if (!source) {
        std::free(copy);
        return runtime::fail("Failed to add system info to zip: " + zip_error_text(archive));
    }
    auto index = zip_file_add(archive, "system_info.json", source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return runtime::fail("Failed to write system info: " + zip_error_text(archive));
    }
    stamp(archive, index);
    return {};
}

} // namespace

// The name is exact to the second, so two exports within one second share it; move_to_unique_name
// settles such a clash.
std::string archive_name()
{
    return "velk-qv-desktop-logs_" + local_time_now("%Y%m%d_%H%M%S") + ".zip";
}

// Calls itself for subfolders with `base` unchanged, so entry names stay relative to the top
// folder. Folders get no entries of their own, and empty ones leave no trace. The first failure
// ends the whole walk.
runtime::Result<> add_directory_to_zip(zip* archive, std::filesystem::path const& folder, std::filesystem::path const& base)
{
    std::error_code error;
    std::filesystem::directory_iterator items(folder, error);
    if (error)
        return runtime::fail("Failed to read directory: " + error.message());
    for (auto it = std::filesystem::begin(items); it != std::filesystem::end(items); it.increment(error)) {
        if (error)
            return runtime::fail("Failed to read entry: " + error.message());
        auto const& item = *it;
        // Looks at the link, not its target: a link to a folder is not descended into, so circular
        // links cannot make the recursion endless.
        auto status = item.symlink_status(error);
        if (error)
            return runtime::fail("Failed to read entry: " + error.message());
        if (std::filesystem::is_directory(status)) {
            TRY(add_directory_to_zip(archive, item.path(), base));
            continue;
        }
        // With base "/logs", the file "/logs/old/a.log" becomes the entry "old/a.log". This
        // compares path text only and does not touch the disk.
        auto relative = item.path().lexically_relative(base);
        if (relative.empty() || relative.native().starts_with(".."))
            return runtime::fail("Failed to get relative path: " + item.path().string() + " is not below " + base.string());
        auto name = relative.generic_string();
        // The entry is added with the UTF-8 flag below, so a name in any other encoding is refused
        // here.
        if (!runtime::is_valid_utf8(name))
            return runtime::fail(std::string("Invalid file name"));
        // Offset 0 and length -1 take the file from its start to its end.
        auto* source = zip_source_file(archive, item.path().c_str(), 0, -1);
        if (!source)
            return runtime::fail("Failed to open file: " + zip_error_text(archive));
        auto index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A failed zip_file_add leaves the source with the caller; after success the archive
            // owns it and it must not be freed here.
            zip_source_free(source);
            return runtime::fail("Failed to start zip file entry: " + zip_error_text(archive));
        }
        stamp(archive, index);
    }
    // A failed increment turns the iterator into the end iterator, which ends the loop, so its
    // error has to be checked here as well.
    if (error)
        return runtime::fail("Failed to read entry: " + error.message());
    return {};
}

// The order matters for cleaning up: nothing is created on disk until the log folder is found and
// the download folder is known.
runtime::Result<std::string> export_logs(runtime::App const& app)
{
    auto logs = app.system().known_folder(runtime::KnownFolder::AppLog);
    if (!logs)
        return runtime::fail("Failed to get logs directory: " + logs.error());
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*logs, error)))
        return runtime::fail(std::string("Logs directory not found"));
    auto name = archive_name();
    auto record = build_system_info(app);
    auto downloads = app.system().known_folder(runtime::KnownFolder::Downloads);
    if (!downloads)
        return runtime::fail(std::string("Could not determine downloads directory"));

    // Built beside its final place: a rename from another file system would fail.
    auto temporary = TRY(TemporaryArchive::create(*downloads));
    {
        // The inner block ends the archive's life before the file is moved. On an early return the
        // archive is likewise discarded before `temporary` removes its file.
        auto archive = TRY(open_archive(temporary.path()));
        TRY(add_system_info(archive.get(), record));
        TRY(add_directory_to_zip(archive.get(), *logs, *logs));
        // On success zip_close frees the handle, so the pointer must then release it or it would
        // be freed twice. On failure the handle stays valid: its error text can be read and the
        // deleter discards it.
        if (zip_close(archive.get()) != 0)
            return runtime::fail("Failed to finalize zip: " + zip_error_text(archive.get()));
        (void)archive.release();
    }
    auto target = downloads::move_to_unique_name(temporary.path(), *downloads, name);
    if (!target)
        return runtime::fail("Failed to move zip to downloads: " + target.error());
    // Only after a successful move; if the move fails, the destructor still removes the temporary
    // file.
    temporary.release();
    // The archive already has its final name here, so a failure to open the folder is returned as
    // an error but leaves the zip in place.
    TRY(downloads::open_downloads_dir(app));
    return "Logs exported successfully to: " + target->string();
}

} // namespace velk::logs_export
