#include "config/file_io.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <utility>
#include <unistd.h>

namespace velk {

namespace {

std::string system_error_text(int code)
{
    return std::strerror(code);
}

runtime::Result<> sync_folder(std::filesystem::path const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return runtime::fail(system_error_text(errno));
    int result = ::fsync(fd);
    int code = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; there is nothing more to do for them.
    if (result != 0 && code != EINVAL)
        return runtime::fail(system_error_text(code));
    return {};
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

runtime::Result<std::string> read_file_bytes(std::filesystem::path const& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return runtime::fail(system_error_text(errno));
    std::string bytes;
    char buffer[8192];
    while (true) {
        auto count = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, count);
        if (count < sizeof buffer) {
            if (std::ferror(file.get()))
                return runtime::fail(system_error_text(errno));
            break;
        }
    }
    return bytes;
}

runtime::Result<> replace_file(std::filesystem::path const& path, std::string_view text, FileAccess access)
{
    // A name no other writer uses, in this process or another, so that two saves never
    // fill the same temporary file; always made new, so a stale one left by a crash (or a
    // link planted in its place) never lends the result its permissions.
    static std::atomic<unsigned> counter { 0 };
    mode_t const mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = path;
        temporary += ".";
        temporary += std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return runtime::fail(system_error_text(errno));
    }

    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return runtime::fail(system_error_text(code));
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
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return runtime::fail(system_error_text(code));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return runtime::fail(system_error_text(code));
    }
    // The rename lives in the folder: until the folder is on the disk, a power loss can
    // bring back the old file, or none.
    return sync_folder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

runtime::Result<FolderLock> FolderLock::take(std::filesystem::path const& folder)
{
    auto path = folder / ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return runtime::fail(system_error_text(errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int code = errno;
            ::close(fd);
            return runtime::fail(system_error_text(code));
        }
    }
    return FolderLock(fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace velk
