#include "system/text_file.hpp"

#include "system/unique_fd.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime::system {

std::string error_text(int error)
{
    return std::strerror(error);
}

Result<std::optional<std::string>> read_text_file(std::filesystem::path const& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<std::string> {};
        return fail(fmt::format("Failed to open {}: {}", path.string(), error_text(errno)));
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        auto count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(fmt::format("Failed to read {}: {}", path.string(), error_text(errno)));
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return std::optional<std::string>(std::move(contents));
}

Result<> write_text_file_atomic(std::filesystem::path const& path, std::string const& contents)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return fail(fmt::format("Failed to create {}: {}", path.parent_path().string(), error.message()));

    // A name of its own for every write, so that two writers never fill the same file.
    static std::atomic<unsigned> counter { 0 };
    auto temporary = path;
    temporary += fmt::format(".{}-{}.tmp", ::getpid(), counter++);
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd)
            return fail(fmt::format("Failed to create {}: {}", temporary.string(), error_text(errno)));
        std::size_t written = 0;
        while (written < contents.size()) {
            auto count = ::write(fd.get(), contents.data() + written, contents.size() - written);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                auto cause = error_text(errno);
                ::unlink(temporary.c_str());
                return fail(fmt::format("Failed to write {}: {}", temporary.string(), cause));
            }
            written += static_cast<std::size_t>(count);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto cause = error_text(errno);
        ::unlink(temporary.c_str());
        return fail(fmt::format("Failed to write {}: {}", path.string(), cause));
    }
    return {};
}

} // namespace runtime::system
