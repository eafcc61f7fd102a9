/*
 * Stores a download in a nameless temporary file and hands it back as a read-only memory mapping.
 * create opens the file, append adds bytes at its end and counts them in m_size, and map covers
 * the bytes counted so far, so it belongs after the last append. The mapping is an owner of its
 * own and stays valid after the file's descriptor is closed.
 */
#include "updater/archive_file.hpp"

#include "system/text_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace runtime::updater {

MappedArchive::MappedArchive(void* address, std::size_t size)
    : m_address(address)
    , m_size(size)
{
}

MappedArchive::~MappedArchive()
{
    if (m_address)
        ::munmap(m_address, m_size);
}

MappedArchive::MappedArchive(MappedArchive&& other) noexcept
    : m_address(std::exchange(other.m_address, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedArchive& MappedArchive::operator=(MappedArchive&& other) noexcept
{
    // Without this check a self-move would unmap the region and keep its stale address. A real
    // move ends the mapping held here, and with it the spans bytes() gave out.
    if (this != &other) {
        if (m_address)
            ::munmap(m_address, m_size);
        m_address = std::exchange(other.m_address, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

std::span<std::uint8_t const> MappedArchive::bytes() const
{
    return { static_cast<std::uint8_t const*>(m_address), m_size };
}

Result<ArchiveFile> ArchiveFile::create(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(fmt::format("Failed to create {}: {}", folder.string(), error.message()));
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        auto pattern = (folder / "update-XXXXXX").string();
        // mkostemp writes the chosen name into pattern, so the unlink below removes that very
        // file; the open descriptor keeps its data alive.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd < 0)
        return fail(fmt::format("Failed to create a file for the update in {}: {}", folder.string(),
            system::error_text(errno)));
    return ArchiveFile(system::UniqueFd(fd));
}

Result<> ArchiveFile::append(std::span<std::uint8_t const> bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(fmt::format("Failed to store the update: {}", system::error_text(errno)));
        // A write may take only a part: of 65536 bytes it may store 40000, and the loop goes on
        // with the other 25536.
        m_size += static_cast<std::uint64_t>(written);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<MappedArchive> ArchiveFile::map() const
{
    // mmap refuses a length of zero, so an empty file yields a mapping without an address, whose
    // bytes() is an empty span.
    if (m_size == 0)
        return MappedArchive();
    auto* address = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd.get(), 0);
    if (address == MAP_FAILED)
        return fail(fmt::format("Failed to read the stored update: {}", system::error_text(errno)));
    return MappedArchive(address, m_size);
}

} // namespace runtime::updater
