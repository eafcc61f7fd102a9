#pragma once
// Unpacks a release archive (zip) into an empty folder. Blocking; call from a worker.
//
// Threat: an archive whose entries would land outside the folder (absolute names, "..",
// symbolic links that point out of it), or that would create device files, fifos or
// sockets, or that inflates without end. Such an archive is refused as a whole; the caller
// removes the half-filled folder.

#include "runtime/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace runtime::updater {

struct UnpackLimits {
    std::uint64_t max_total_bytes { 4ull << 30 }; // what all files together may take
    std::uint64_t max_entries { 100000 };
};

// `archive` is the whole zip file; `folder` exists and is empty. Regular files keep their
// execute bits (set-id and sticky bits are dropped), folders are made 0755, and symbolic
// links are made last, each checked to resolve inside `folder`. Links are relative, so a
// caller that moves the folder afterwards keeps it at the same depth.
Result<> unpack_archive(std::span<std::uint8_t const> archive, std::filesystem::path const& folder,
    UnpackLimits const& limits = {});

// An entry's name as a path relative to the folder ("." parts dropped), or why it is
// refused: empty, absolute, or with a ".." part.
[[nodiscard]] Result<std::filesystem::path> entry_path(std::string_view name);

} // namespace runtime::updater
