/*
 * Decides whether a call may reach a path. FsPattern::from_value turns each scope value into a
 * list of parts, and FsPattern::matches compares those with the names of a resolved path.
 * FsScope::check resolves the page's path before matching, so a known folder at the front of a
 * value is resolved too; otherwise a link in that folder's own path would keep its files from ever
 * matching.
 */
#include "plugins/fs_scope.hpp"

#include "plugins/path_plugin.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace runtime {

namespace fs = std::filesystem;

Result<FsPattern> FsPattern::from_value(Json const& value, FolderLookup const& folder_of)
{
    if (!value.is_object() || !value.contains("path") || !value["path"].is_string())
        return fail("expected an object with a \"path\" string");
    auto const text = value["path"].get<std::string>();
    FsPattern pattern;
    std::string_view rest = text;
    if (text.starts_with('$')) {
        // Without a slash the whole text is the name and `rest` ends up empty, so the pattern
        // matches just the folder itself.
        auto const name = rest.substr(0, rest.find('/'));
        auto const folder = known_folder_variable(name);
        if (!folder)
            return fail(fmt::format("unknown folder {} in {}", name, text));
        auto const path = TRY(folder_of(*folder));
        // The folder as the file system resolves it, since paths are compared resolved.
        auto const resolved = TRY(resolve_path(path.string(), FinalLink::Follow));
        // The folder's names are stored as literals so that a "*" in a real folder name is not
        // read as a wildcard.
        for (auto& literal : path_names(resolved.path.native()))
            pattern.m_parts.push_back(Part { .literal = std::move(literal), .glob = std::nullopt, .any_names = false });
        rest.remove_prefix(name.size());
    } else if (!text.starts_with('/')) {
        return fail(fmt::format("{} is neither absolute nor under a known folder", text));
    }
    for (auto& name : path_names(rest)) {
        if (name == "**") {
            pattern.m_parts.push_back(Part { .literal = {}, .glob = std::nullopt, .any_names = true });
            continue;
        }
        // A resolved path contains no "..", so such a part could never stand for a real folder.
        if (name == "..")
            return fail(fmt::format("{} climbs out of its folder", text));
        auto glob = TRY(LabelGlob::compile(std::move(name)));
        pattern.m_parts.push_back(Part { .literal = {}, .glob = std::move(glob), .any_names = false });
    }
    return pattern;
}

// Parts a, **, c against /a/b/c: a matches, "**" first takes no name, c fails on b, so "**" takes
// b and c then matches.
bool FsPattern::matches(fs::path const& path) const
{
    auto const names = path_names(path.native());
    auto const one = [&](Part const& part, std::string const& name) {
        return part.glob ? part.glob->matches(name) : part.literal == name;
    };
    // Like a wildcard match over names, "**" being the star: the latest "**" takes one more
    // name whenever the parts after it fail.
    std::size_t p = 0;
    std::size_t n = 0;
    std::optional<std::size_t> any_p;
    std::size_t any_n = 0;
    while (n < names.size()) {
        if (p < m_parts.size() && m_parts[p].any_names) {
            any_p = ++p;
            any_n = n;
            continue;
        }
        if (p < m_parts.size() && one(m_parts[p], names[n])) {
            ++p;
            ++n;
            continue;
        }
        if (!any_p)
            return false;
        p = *any_p;
        n = ++any_n;
    }
    while (p < m_parts.size() && m_parts[p].any_names)
        ++p;
    return p == m_parts.size();
}

FsScope::FsScope(std::vector<FsPattern> allow, std::vector<FsPattern> deny)
    : m_allow(std::move(allow))
    , m_deny(std::move(deny))
{
}

Result<ResolvedPath> FsScope::check(std::string const& path, FsAccess access) const
{
    // All refusals read the same, so the page does not learn whether resolving or matching failed.
    auto const forbidden = [&] { return fail("forbidden path: " + path); };
    auto resolved = resolve_path(path, access == FsAccess::Write ? FinalLink::Refuse : FinalLink::Follow);
    if (!resolved)
        return forbidden();
    auto const accepts = [&](FsPattern const& pattern) { return pattern.matches(resolved->path); };
    // Deny wins over allow, and an empty allow list permits nothing.
    if (!std::any_of(m_allow.begin(), m_allow.end(), accepts) || std::any_of(m_deny.begin(), m_deny.end(), accepts))
        return forbidden();
    return std::move(*resolved);
}

} // namespace runtime
