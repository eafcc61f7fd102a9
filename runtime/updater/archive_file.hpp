#pragma once
// A downloaded release archive: an unnamed file that no other program can open by name and
// that disappears with its last holder, even when the program ends mid-download. Verifying
// and unpacking read the same read-only mapping, so what was checked is what is unpacked.
// One holder at a time.

#include "runtime/result.hpp"
#include "system/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace runtime::updater {

// The file's bytes, mapped read-only for as long as this lives.
class MappedArchive {
public:
    MappedArchive() = default;
    MappedArchive(void* address, std::size_t size);
    ~MappedArchive();
    MappedArchive(MappedArchive&& other) noexcept;
    MappedArchive& operator=(MappedArchive&& other) noexcept;
    MappedArchive(MappedArchive const&) = delete;
    MappedArchive& operator=(MappedArchive const&) = delete;

    [[nodiscard]] std::span<std::uint8_t const> bytes() const;

private:
    void* m_address { nullptr };
    std::size_t m_size { 0 };
};

class ArchiveFile {
public:
    // A new empty file in `folder`.
    [[nodiscard]] static Result<ArchiveFile> create(std::filesystem::path const& folder);

    Result<> append(std::span<std::uint8_t const> bytes);
    [[nodiscard]] std::uint64_t size() const { return m_size; }
    [[nodiscard]] Result<MappedArchive> map() const;

private:
    explicit ArchiveFile(system::UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }

    system::UniqueFd m_fd;
    std::uint64_t m_size { 0 };
};

} // namespace runtime::updater
