#pragma once
// A download's file while it is written: a hidden ".<name>.velk-qv.part" file in the download
// folder (named after this program, so that what it clears at start is its own only), created new (never through a link, never over an existing file), that receives
// the name the user sees only when it is complete. A part file that is dropped unfinished
// is deleted, so a half-written download never carries a final name. Not thread-safe: its
// owner serialises use.

#include "runtime/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace velk::downloads {

// How every part file's name ends.
inline constexpr char const part_file_suffix[] = ".velk-qv.part";

class PartFile {
public:
    // Creates the part file for sanitised `name` inside `folder` (created when missing).
    // Failure texts: "Failed to create file: " + cause, or "Failed to create unique
    // filename after many attempts".
    [[nodiscard]] static runtime::Result<PartFile> create(std::filesystem::path const& folder, std::string const& name);

    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&&) = delete;
    PartFile(PartFile const&) = delete;
    ~PartFile();

    // Appends all of `bytes`; a failure text carries the system's cause.
    [[nodiscard]] runtime::Result<> write(std::span<std::uint8_t const> bytes);
    [[nodiscard]] std::uint64_t written() const { return m_written; }
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    // Bytes free for an unprivileged writer on the file's file system; none when the file is
    // closed or the system cannot tell.
    [[nodiscard]] std::optional<std::uint64_t> free_space() const;

    // Closes the file and gives it the first free candidate of its name, never replacing a
    // file; returns the path it now has. On failure the part file is deleted.
    [[nodiscard]] runtime::Result<std::filesystem::path> finish();
    // Closes and deletes the part file.
    void discard();
    // Closes the file and leaves it, empty of what this object wrote, to a writer that
    // replaces it (the web engine); its path. The caller then owns its removal.
    [[nodiscard]] std::filesystem::path hand_over();

private:
    PartFile(int fd, std::filesystem::path folder, std::string name, std::filesystem::path path);
    void close_file();

    int m_fd { -1 };
    std::filesystem::path m_folder;
    std::string m_name; // the sanitised name the finished file is given
    std::filesystem::path m_path;
    std::uint64_t m_written { 0 };
    bool m_done { false };
};

// Moves the file at `from` to the first free candidate of sanitised `name` in `folder`,
// never replacing a file; its new path. The failure text is the system's cause, or "Failed
// to create unique filename after many attempts".
[[nodiscard]] runtime::Result<std::filesystem::path> move_to_unique_name(std::filesystem::path const& from,
    std::filesystem::path const& folder, std::string const& name);

// The Unix time in milliseconds, for the candidates from attempt 26 on.
[[nodiscard]] std::int64_t now_unix_ms();

inline constexpr unsigned max_name_attempts = 125;

} // namespace velk::downloads
