/*
 * Reads files whole, replaces them so that a reader finds either the old or the new text, sets
 * files aside and locks a folder. replace_file writes a temporary file next to the target, syncs
 * it, renames it over the target and syncs the folder; remove_stale_temporaries recognises by the
 * same name pattern what a crash left behind. FolderLock stands apart: none of the functions here
 * take it, so a caller that reads, changes and replaces a file must hold one across all three
 * steps.
 */
#include "runtime/file_io.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace runtime {

namespace {

std::string system_error_text(int code)
{
    return std::strerror(code);
}

Result<> sync_folder(std::filesystem::path const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(system_error_text(errno));
    int result = ::fsync(fd);
    // close may overwrite errno, so the code from fsync is saved first.
    int code = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; there is nothing more to do for them.
    if (result != 0 && code != EINVAL)
        return fail(system_error_text(code));
    return {};
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr char const temporary_suffix[] = ".tmp";

// The name replace_file gives its temporary file: PATH, ".", the process id, "-", a counter.
std::filesystem::path temporary_name(std::filesystem::path const& path, unsigned counter)
{
    auto temporary = path;
    temporary += ".";
    temporary += std::to_string(::getpid()) + "-" + std::to_string(counter) + temporary_suffix;
    return temporary;
}

// For settings.json, the name settings.json.4242-7.tmp leaves 4242-7, two runs of digits, and
// matches; settings.json.old.tmp has no dash and does not. Must change together with
// temporary_name.
bool is_temporary_name_of(std::string_view name, std::string_view file_name)
{
    if (!name.starts_with(file_name) || !name.ends_with(temporary_suffix))
        return false;
    name.remove_prefix(file_name.size());
    name.remove_suffix(std::strlen(temporary_suffix));
    if (name.size() < 4 || name.front() != '.')
        return false;
    name.remove_prefix(1);
    auto dash = name.find('-');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

std::string utc_stamp()
{
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

} // namespace

Result<std::string> read_regular_file(std::filesystem::path const& path, std::size_t limit)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer that never comes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(system_error_text(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(system_error_text(errno));
    if (S_ISDIR(info.st_mode))
        return fail(system_error_text(EISDIR));
    if (!S_ISREG(info.st_mode))
        return fail("not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > limit)
        return fail("larger than " + std::to_string(limit) + " bytes");
    std::string bytes;
    char buffer[8192];
    while (true) {
        auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(system_error_text(errno));
        }
        if (count == 0)
            return bytes;
        // The file may have grown since fstat.
        if (bytes.size() + static_cast<std::size_t>(count) > limit)
            return fail("larger than " + std::to_string(limit) + " bytes");
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// Tries the stamped name, then the same with -1 to -99 added. A successful link leaves the file
// under both names, while the rename fallback takes it away from `path`, so callers must not count
// on either.
Result<std::filesystem::path> keep_beside(std::filesystem::path const& path)
{
    auto base = path.string() + ".unreadable-" + utc_stamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (::link(path.c_str(), aside.c_str()) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        // Where links are refused, moving it aside keeps it all the same.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            return fail("could not keep it as " + aside.string() + ": " + system_error_text(errno));
    }
    return fail("could not keep it: too many kept already");
}

// The process id in a name is not compared, so a file that another writer is still filling matches
// too; call this while no replace_file for `path` runs. A folder that cannot be opened counts as
// nothing removed.
std::size_t remove_stale_temporaries(std::filesystem::path const& path)
{
    auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    auto file_name = path.filename().string();
    std::size_t removed = 0;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        if (is_temporary_name_of(name, file_name) && ::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

Result<std::string> read_file_bytes(std::filesystem::path const& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail(system_error_text(errno));
    std::string bytes;
    char buffer[8192];
    while (true) {
        auto count = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, count);
        // A short count means the end of the file or an error, and ferror tells the two apart.
        if (count < sizeof buffer) {
            if (std::ferror(file.get()))
                return fail(system_error_text(errno));
            break;
        }
    }
    return bytes;
}

// A failure before the rename leaves the old file as it was. A failure of the last step, the
// folder sync, is reported although `path` already names the new text.
Result<> replace_file(std::filesystem::path const& path, std::string_view text, FileAccess access)
{
    // A name no other writer uses, in this process or another, so that two saves never
    // fill the same temporary file; always made new, so a stale one left by a crash (or a
    // link planted in its place) never lends the result its permissions.
    static std::atomic<unsigned> counter { 0 };
    // The umask still clears bits: 0666 under a umask of 022 makes 0644.
    mode_t const mode = access == FileAccess::OwnerOnly ? 0600 : access == FileAccess::OthersRead ? 0644 : 0666;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporary_name(path, counter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return fail(system_error_text(errno));
    }

    // `code` is passed by value, so errno is read before close and unlink can change it. For use
    // only while fd is open.
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(system_error_text(code));
    };
    std::size_t written = 0;
    while (written < text.size()) {
        auto count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        written += static_cast<std::size_t>(count);
    }
    // Synced before the rename; otherwise a power loss could leave the final name on a file whose
    // contents never reached the disk.
    if (::fsync(fd) != 0)
        return abandon(errno);
    // The descriptor is given up even when close fails, so from here on abandon, which would close
    // it again, is not used.
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fail(system_error_text(code));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fail(system_error_text(code));
    }
    // The rename lives in the folder: until the folder is on the disk, a power loss can
    // bring back the old file, or none.
    return sync_folder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

// Waits without a time limit until the lock is free. flock ties the lock to this opening of the
// file, so two takes in one process exclude each other too, and a thread that takes the same
// folder twice blocks itself. The .lock file stays behind: deleting it would let a newcomer lock a
// different file.
Result<FolderLock> FolderLock::take(std::filesystem::path const& folder)
{
    auto path = folder / ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(system_error_text(errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int code = errno;
            ::close(fd);
            return fail(system_error_text(code));
        }
    }
    return FolderLock(fd);
}

// -1 marks the moved-from lock, so that the descriptor is closed once, by the new owner.
FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

// Closing the descriptor is what releases the lock.
FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace runtime
