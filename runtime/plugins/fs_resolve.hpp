#pragma once
// A page's path as the file system resolves it, and opening along exactly that resolution.
//
// Threat: a path that leaves the file-system scope through a symbolic link, whether named
// directly, behind a missing component ("missing/../link") or swapped in between the check
// and the use. The scope judges the resolved path, and the plugin then opens that path one
// component at a time without following any link, so what it opens is what was judged.

#include "runtime/result.hpp"

#include "system/unique_fd.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

struct ResolvedPath {
    // Absolute; every component that exists is real (no links, no "." or ".."), a missing
    // tail follows as written.
    std::filesystem::path path;
    bool exists { false };
};

enum class FinalLink {
    Follow, // reads: a final link is followed like any other
    Refuse, // writes: nothing is ever written through a link
};

// The names of a path in order, without empty ones and ".".
[[nodiscard]] std::vector<std::string> path_names(std::string_view path);

// Resolves `path` as the kernel would, component by component: a link is followed where it
// is met (a ".." after it climbs from the link's target), at most 40 links in all. Fails for
// an empty or relative path, a NUL, a ".." after a missing component (the file system
// reaches nothing there), too many links, a component that cannot be read, and, with
// FinalLink::Refuse, a final component that is a link.
[[nodiscard]] Result<ResolvedPath> resolve_path(std::string_view path, FinalLink final_link);

// Opens a resolved path with open(2) `flags` (and `mode` when creating), following no link
// on the way. Fails with the system's text for the step that failed.
[[nodiscard]] Result<system::UniqueFd> open_resolved(std::filesystem::path const& path, int flags, mode_t mode = 0);

// Creates the missing folders of a resolved path in the same way.
[[nodiscard]] Result<> make_directories_resolved(std::filesystem::path const& path);

} // namespace runtime
