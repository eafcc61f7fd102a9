/*
 * Reads a small file whole into a string, and writes one by making its parent folders and then
 * passing the contents to replace_file. Failures come back as a Result whose message carries the
 * path and the reason; a missing file is an empty optional instead.
 */
#include "system/text_file.hpp"

#include "runtime/file_io.hpp"
#include "system/unique_fd.hpp"

#include <fmt/format.h>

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
        // A file that exists but cannot be opened, say for lack of permission, is an error, so
        // that a caller does not take it for absent and write a fresh one over it.
        if (errno == ENOENT)
            return std::optional<std::string> {};
        return fail(fmt::format("Failed to open {}: {}", path.string(), error_text(errno)));
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        auto count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal that interrupts the read is no failure; the loop asks again.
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
    if (auto written = replace_file(path, contents, FileAccess::OthersRead); !written)
        return fail(fmt::format("Failed to write {}: {}", path.string(), written.error()));
    return {};
}

} // namespace runtime::system
