#pragma once
// The self-contained installation that updates itself, in a folder the user can write:
//
//   PREFIX/versions/<version>/bin/<program>   every kept version, as its archive unpacked it
//   PREFIX/current -> versions/<version>      the version that starts
//   PREFIX/<program> -> current/bin/<program> the launcher
//
// The desktop entry, start on login and the deep-link scheme start the launcher, so that
// they reach whichever version is current; switching `current` is one rename. A program
// that runs from anywhere else (a build tree, a system package) is no bundle. Pure
// functions of the paths and what the file system holds there.

#include <filesystem>
#include <optional>
#include <string>

namespace runtime::system {

struct BundleLayout {
    std::filesystem::path prefix;
    std::string program;         // the executable's file name
    std::string running_version; // the folder under versions/ that the running program came from

    [[nodiscard]] std::filesystem::path versions() const { return prefix / "versions"; }
    [[nodiscard]] std::filesystem::path current() const { return prefix / "current"; }
    [[nodiscard]] std::filesystem::path launcher() const { return prefix / program; }
    [[nodiscard]] std::filesystem::path version_folder(std::string const& version) const { return versions() / version; }
    // What the launcher points at, relative to the prefix.
    [[nodiscard]] std::filesystem::path launcher_target() const { return std::filesystem::path("current") / "bin" / program; }
};

// The bundle that `executable` (links resolved, as the kernel names the running program)
// belongs to: PREFIX/versions/V/bin/NAME with PREFIX/current a link.
[[nodiscard]] std::optional<BundleLayout> find_bundle(std::filesystem::path const& executable);

// The version `current` points at; none when the link cannot be read.
[[nodiscard]] std::optional<std::string> current_version(BundleLayout const& bundle);

// What starts the program anew: the bundle's launcher when there is one, else `executable`.
[[nodiscard]] std::filesystem::path launch_path(std::filesystem::path const& executable);

} // namespace runtime::system
