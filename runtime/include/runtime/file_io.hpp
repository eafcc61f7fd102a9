#pragma once
// Whole-file reads, replacing writes and the lock of a folder: every file the program keeps
// (settings, saved cookies, desktop entries, icons) is written here. Safe from any thread.

#include "runtime/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace runtime {

// The whole file as bytes; the cause of a failure is the system's text.
[[nodiscard]] Result<std::string> read_file_bytes(std::filesystem::path const& path);

// The whole file as bytes, when it is a regular file (a link to one is followed) of at
// most `limit` bytes: a FIFO, a device or a folder in its place is refused without
// waiting on it or reading from it.
[[nodiscard]] Result<std::string> read_regular_file(std::filesystem::path const& path, std::size_t limit);

enum class FileAccess {
    Default,    // as the user's umask allows
    OwnerOnly,  // mode 0600, from the moment the file exists
    OthersRead, // mode 0644 at the most: the owner writes, everyone reads
};

// Writes `text` to a temporary file of its own beside `path`, flushes it to the disk,
// renames it over `path` and flushes the folder, so that a crash, a power loss or a full
// disk leaves either the old file or the new one, never a truncated one or none. A link in
// the temporary file's place is refused; a link at `path` is replaced, never followed. Writers
// in several threads or processes never share a temporary file; which of them renames
// last is for the caller to serialise (FolderLock).
Result<> replace_file(std::filesystem::path const& path, std::string_view text,
    FileAccess access = FileAccess::Default);

// Keeps the file at `path` beside it as "PATH.unreadable-YYYYMMDD-HHMMSS" (UTC; "-1", "-2"
// ... added when that name is taken): a hard link, so that no moment passes without the
// file, or where links are refused a move. Returns the name it is kept under.
Result<std::filesystem::path> keep_beside(std::filesystem::path const& path);

// Removes the temporary files that replace_file leaves beside `path` when its process
// dies while writing; returns how many. Call with the folder's lock held, so that no
// writer's temporary file is taken from under it.
std::size_t remove_stale_temporaries(std::filesystem::path const& path);

// An exclusive lock on `folder` among the processes of the program, held while the object
// lives: an advisory lock on the file ".lock" in it. Waits while another holds it.
class FolderLock {
public:
    [[nodiscard]] static Result<FolderLock> take(std::filesystem::path const& folder);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(FolderLock const&) = delete;
    FolderLock& operator=(FolderLock const&) = delete;

private:
    explicit FolderLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd { -1 };
};

} // namespace runtime
