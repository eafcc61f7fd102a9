#include "plugins/fs_scope.hpp"

#include <algorithm>
#include <optional>

namespace runtime {

namespace fs = std::filesystem;

namespace {

// Resolves every link of the part that exists; the rest is normalised lexically.
std::optional<fs::path> resolve(fs::path const& path)
{
    std::error_code error;
    auto resolved = fs::weakly_canonical(path, error);
    if (error)
        return std::nullopt;
    return resolved.lexically_normal();
}

fs::path without_trailing_separator(fs::path path)
{
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path();
    return path;
}

// True when `path` lies strictly below `folder`.
bool is_below(fs::path const& path, fs::path const& folder)
{
    auto const [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end() && path_at != path.end();
}

bool is_entry_of(fs::path const& path, fs::path const& folder)
{
    return path.has_parent_path() && path.parent_path() == folder && path != folder;
}

} // namespace

FsScope::FsScope(fs::path app_config, fs::path resource)
    : m_app_config(without_trailing_separator(resolve(app_config).value_or(app_config.lexically_normal())))
    , m_resource(without_trailing_separator(resolve(resource).value_or(resource.lexically_normal())))
{
}

Result<fs::path> FsScope::check(std::string const& path, FsAccess access) const
{
    auto const forbidden = [&] { return fail("forbidden path: " + path); };
    fs::path const requested(path);
    if (path.empty() || !requested.is_absolute())
        return forbidden();
    auto const found = resolve(requested);
    if (!found)
        return forbidden();
    auto const resolved = without_trailing_separator(*found);

    bool allowed = false;
    switch (access) {
    case FsAccess::Read:
        allowed = resolved == m_app_config || is_entry_of(resolved, m_app_config) || resolved == m_resource
            || is_below(resolved, m_resource);
        break;
    case FsAccess::Write: {
        std::error_code error;
        allowed = is_entry_of(resolved, m_app_config) && !fs::is_symlink(fs::symlink_status(resolved, error));
        break;
    }
    case FsAccess::CreateDir:
        allowed = resolved == m_app_config;
        break;
    }
    if (!allowed)
        return forbidden();
    return resolved;
}

} // namespace runtime
