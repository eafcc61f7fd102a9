/*
 * Recognises an installation from the running program's path and the `current` link, and from that
 * works out which version the link names and which path starts the program again.
 */
#include "system/bundle_layout.hpp"

namespace runtime::system {

namespace fs = std::filesystem;

// From P/versions/1.2/bin/app it derives prefix P, program app and running_version 1.2.
std::optional<BundleLayout> find_bundle(fs::path const& executable)
{
    auto bin = executable.parent_path();
    auto version = bin.parent_path();
    auto versions = version.parent_path();
    if (executable.filename().empty() || bin.filename() != "bin" || versions.filename() != "versions")
        return std::nullopt;
    auto version_name = version.filename().string();
    if (version_name.empty() || version_name.front() == '.')
        return std::nullopt;
    auto prefix = versions.parent_path();
    std::error_code error;
    if (!fs::is_symlink(prefix / "current", error))
        return std::nullopt;
    return BundleLayout { .prefix = prefix, .program = executable.filename().string(), .running_version = version_name };
}

std::optional<std::string> current_version(BundleLayout const& bundle)
{
    std::error_code error;
    auto target = fs::read_symlink(bundle.current(), error);
    // A target of versions/1.3 gives 1.3; whether that folder exists is not checked.
    if (error || target.filename().empty())
        return std::nullopt;
    return target.filename().string();
}

fs::path launch_path(fs::path const& executable)
{
    auto bundle = find_bundle(executable);
    if (!bundle)
        return executable;
    std::error_code error;
    // exists follows links, so a launcher that leads nowhere falls back to the executable.
    if (!fs::exists(bundle->launcher(), error))
        return executable;
    return bundle->launcher();
}

} // namespace runtime::system
