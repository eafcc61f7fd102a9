/*
 * Keeps a download under a hidden name while its bytes arrive and gives it a visible name in one
 * step at the end. PartFile::create() opens a new file, write() appends to it, and finish() closes
 * it and calls move_to_unique_name(). m_done marks that the object no longer owns a file on disk:
 * finish(), hand_over(), discard() and a move set it, and the destructor deletes the file when it
 * is still unset. Both creation and naming try candidates in turn and go on to the next only when
 * a name is taken.
 */
#include "download_manager/part_file.hpp"

#include "download_manager/file_name.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace velk::downloads {

namespace {

std::string system_error_text(int error)
{
    return std::generic_category().message(error);
}

// Room left in a part file's name for the web engine, which writes an engine download to
// an intermediate file named after the one it was given with ".wkdownload" added.
constexpr std::size_t writer_suffix_room = 16;

// ".<candidate>.velk-qv.part", cut so that the hidden name, and a writer's intermediate name beside
// it, still fit a file name.
std::string part_name(std::string const& name, unsigned attempt)
{
    // The suffix is 13 bytes, so the candidate is cut to 255 - 16 - 1 - 13 = 225 bytes. The hidden
    // name is then at most 239 bytes, which leaves 16 for the engine's own ending.
    std::string const suffix = part_file_suffix;
    auto candidate = candidate_name(name, attempt, now_unix_ms());
    return "." + cut_on_boundary(candidate, max_name_bytes - writer_suffix_room - 1 - suffix.size()) + suffix;
}

// Renames without replacing: where the file system cannot do that in one step, a hard link
// (which also fails on an existing target) and the removal of the old name.
int rename_no_replace(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two codes mean the kernel or file system does not support the flag. Any other error,
    // EEXIST included, goes to the caller, which decides whether to try another name.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A plain rename would silently replace an existing target, so it cannot serve as the
    // fallback.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::int64_t now_unix_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

runtime::Result<std::filesystem::path> move_to_unique_name(std::filesystem::path const& from,
    std::filesystem::path const& folder, std::string const& name)
{
    for (unsigned attempt = 1; attempt <= max_name_attempts; ++attempt) {
        auto target = download_path_candidate(folder, name, attempt, now_unix_ms());
        int error = rename_no_replace(from, target);
        if (error == 0)
            return target;
        // Only a taken name is worth another attempt; a full disk or a missing permission would
        // fail the same way for every candidate.
        if (error != EEXIST)
            return runtime::fail(system_error_text(error));
    }
    return runtime::fail(std::string("Failed to create unique filename after many attempts"));
}

runtime::Result<PartFile> PartFile::create(std::filesystem::path const& folder, std::string const& name)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return runtime::fail("Failed to create file: " + error.message());
    for (unsigned attempt = 1; attempt <= max_name_attempts; ++attempt) {
        auto path = folder / part_name(name, attempt);
        // O_EXCL makes the open fail with EEXIST when the name exists, even as a dangling link, so
        // the file opened here is always a new one.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            return PartFile(fd, folder, name, std::move(path));
        if (errno != EEXIST)
            return runtime::fail("Failed to create file: " + system_error_text(errno));
    }
    return runtime::fail("Failed to create unique filename after many attempts");
}

PartFile::PartFile(int fd, std::filesystem::path folder, std::string name, std::filesystem::path path)
    : m_fd(fd)
    , m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_path(std::move(path))
{
}

// The source is left closed and marked done; otherwise its destructor would delete the file that
// this object now owns.
PartFile::PartFile(PartFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_folder(std::move(other.m_folder))
    , m_name(std::move(other.m_name))
    , m_path(std::move(other.m_path))
    , m_written(other.m_written)
    , m_done(std::exchange(other.m_done, true))
{
}

PartFile::~PartFile()
{
    discard();
}

void PartFile::close_file()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

runtime::Result<> PartFile::write(std::span<std::uint8_t const> bytes)
{
    if (m_fd < 0)
        return runtime::fail(std::string("the file is closed"));
    // The system may accept fewer bytes than asked, so the span shrinks by what was taken until it
    // is empty. m_written counts accepted bytes only and stays correct when a later round fails.
    while (!bytes.empty()) {
        auto count = ::write(m_fd, bytes.data(), bytes.size());
        if (count < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return runtime::fail(system_error_text(errno));
        }
        m_written += static_cast<std::uint64_t>(count);
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

std::optional<std::uint64_t> PartFile::free_space() const
{
    struct statvfs space {};
    if (m_fd < 0 || ::fstatvfs(m_fd, &space) != 0)
        return std::nullopt;
    // Widened before multiplying so that the product is computed in 64 bits: 1,000 blocks of 4,096
    // bytes give 4,096,000.
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

runtime::Result<std::filesystem::path> PartFile::finish()
{
    if (m_done || m_fd < 0)
        return runtime::fail(std::string("Failed to save download: the file is already closed"));
    // Some file systems report a failed write only at close, so the result is checked before the
    // file gets its final name. The descriptor is cleared first, so discard() cannot close it
    // twice.
    int closed = ::close(std::exchange(m_fd, -1));
    if (closed != 0) {
        // Read before discard(), whose own system calls may change errno.
        auto cause = system_error_text(errno);
        discard();
        return runtime::fail("Failed to save download: " + cause);
    }
    auto target = move_to_unique_name(m_path, m_folder, m_name);
    if (!target) {
        discard();
        return runtime::fail(target.error().starts_with("Failed to create unique") ? target.error()
                                                                                 : "Failed to save download: " + target.error());
    }
    m_done = true;
    return target;
}

std::filesystem::path PartFile::hand_over()
{
    close_file();
    m_done = true;
    return m_path;
}

void PartFile::discard()
{
    // The descriptor is closed even when m_done is set; only the removal depends on that flag, so
    // repeated calls do no harm to a finished file.
    close_file();
    if (m_done)
        return;
    m_done = true;
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

} // namespace velk::downloads
