/*
 * Turns a path into its link-free form, then opens files or creates folders along that form.
 * resolve_path works through a queue of names, putting the names of a link's target in front of
 * those still waiting. open_resolved and make_directories_resolved walk down from "/" one folder
 * descriptor at a time and refuse links, so they need a path that resolve_path has returned; a
 * link that is still in it, or has appeared since, makes them fail.
 */
#include "plugins/fs_resolve.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace runtime {

namespace fs = std::filesystem;
using system::UniqueFd;

namespace {

// Ends loops such as a link that points to itself, which would otherwise refill the queue forever.
constexpr int max_links = 40;

} // namespace

// ".." is kept for the caller to handle: "/a//./b/../c/" gives a, b, "..", c. An empty path and
// "/" both give no names.
std::vector<std::string> path_names(std::string_view path)
{
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        auto slash = path.find('/', at);
        auto name = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    return names;
}

namespace {

std::unexpected<std::string> system_error(int error)
{
    return fail(std::strerror(error));
}

// readlink cuts a long target without an error and adds no terminator. A completely filled buffer
// may therefore hold only part of the target, so a length of 256 in 256 bytes is retried with 512.
Result<std::string> read_link(fs::path const& link)
{
    std::string target(256, '\0');
    for (;;) {
        auto length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0)
            return system_error(errno);
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

Result<ResolvedPath> resolve_path(std::string_view path, FinalLink final_link)
{
    if (path.empty() || path.front() != '/')
        return fail("not an absolute path");
    // The system calls take C strings and would stop at the NUL, looking at a shorter path than
    // the one being resolved.
    if (path.find('\0') != std::string_view::npos)
        return fail("a NUL in the path");

    auto const initial = path_names(path);
    std::deque<std::string> rest(initial.begin(), initial.end());
    fs::path current = "/";
    bool missing = false;
    int links = 0;
    while (!rest.empty()) {
        auto name = std::move(rest.front());
        rest.pop_front();
        bool const last = rest.empty();
        if (name == "..") {
            if (missing)
                return fail("a \"..\" after a missing component");
            // `current` holds no links at this point, so dropping its last name really is the
            // parent folder. At "/" it stays "/".
            current = current.parent_path();
            continue;
        }
        auto candidate = current / name;
        // Nothing exists below a missing component, so the remaining names are appended without
        // asking the file system.
        if (missing) {
            current = std::move(candidate);
            continue;
        }
        struct stat status {};
        // lstat reports the link itself, where stat would follow it unnoticed.
        if (::lstat(candidate.c_str(), &status) != 0) {
            // Only these two errors mean that nothing is there. Others, such as EACCES, leave open
            // whether the component is a link, so the path is refused.
            if (errno != ENOENT && errno != ENOTDIR)
                return system_error(errno);
            missing = true;
            current = std::move(candidate);
            continue;
        }
        if (S_ISLNK(status.st_mode)) {
            if (last && final_link == FinalLink::Refuse)
                return fail("the final component is a link");
            if (++links > max_links)
                return fail("too many links");
            auto target = TRY(read_link(candidate));
            auto names = path_names(target);
            // `current` still names the link's own folder, so a relative target starts there. For
            // /a/l -> ../b followed by c, the queue becomes "..", b, c with `current` at /a, and
            // the result is /b/c.
            rest.insert(rest.begin(), names.begin(), names.end());
            if (target.starts_with('/'))
                current = "/";
            continue;
        }
        // A file in the middle of a path: the file system finds nothing below it.
        if (!S_ISDIR(status.st_mode) && !last)
            missing = true;
        current = std::move(candidate);
    }
    return ResolvedPath { std::move(current), !missing };
}

namespace {

Result<UniqueFd> open_root()
{
    // O_PATH gives a descriptor that only marks a place in the tree, so the folder need not be
    // readable.
    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return system_error(errno);
    return root;
}

// The folder `name` inside `parent`, never through a link; the error number on failure.
UniqueFd open_folder(UniqueFd const& parent, std::string const& name, int& error)
{
    UniqueFd folder(::openat(parent.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    error = folder ? 0 : errno;
    return folder;
}

} // namespace

Result<UniqueFd> open_resolved(fs::path const& path, int flags, mode_t mode)
{
    auto names = path_names(path.native());
    auto folder = TRY(open_root());
    // "/" has no last name to hand to openat, so it is opened directly.
    if (names.empty()) {
        UniqueFd root(::open("/", flags | O_CLOEXEC, mode));
        if (!root)
            return system_error(errno);
        return root;
    }
    // Stops before the last name. Each step starts from the folder already held open, so renaming
    // or replacing a folder higher up does not redirect the steps below it.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        int error = 0;
        folder = open_folder(folder, names[i], error);
        if (!folder)
            return system_error(error);
    }
    UniqueFd file(::openat(folder.get(), names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file)
        return system_error(errno);
    return file;
}

Result<> make_directories_resolved(fs::path const& path)
{
    auto folder = TRY(open_root());
    for (auto const& name : path_names(path.native())) {
        int error = 0;
        auto next = open_folder(folder, name, error);
        if (!next && error == ENOENT) {
            // EEXIST means that something else created the name after the failed open. The second
            // open_folder then decides whether it is a real folder, and refuses a link.
            if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return system_error(errno);
            next = open_folder(folder, name, error);
        }
        if (!next)
            return system_error(error);
        folder = std::move(next);
    }
    return {};
}

} // namespace runtime
