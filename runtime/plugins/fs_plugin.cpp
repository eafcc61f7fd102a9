/*
 * Serves the pages' commands to read, write and test files and to create folders. Every handler
 * goes through `checked`, which builds the path from the arguments, converts the call's scope and
 * lets FsScope::check resolve and judge the path. The file helpers must be given the resolved path
 * that comes back, never the page's own text, because they open it without following links.
 * Converted scope values are shared between calls through m_converted.
 */
#include "plugins/fs_plugin.hpp"

#include "plugins/path_plugin.hpp"
#include "plugins/plugin_commands.hpp"

#include "runtime/acl.hpp"
#include "runtime/app.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace runtime {

namespace fs = std::filesystem;

namespace {

// Collects the content in pieces until read returns 0, so the result does not depend on a size
// taken beforehand.
Result<Json> read_text_file(fs::path const& path)
{
    auto file = open_resolved(path, O_RDONLY);
    if (!file)
        return fail(fmt::format("failed to open file at path: {} with error: {}", path.string(), file.error()));
    std::string content;
    char buffer[16 * 1024];
    for (;;) {
        auto read = ::read(file->get(), buffer, sizeof buffer);
        // A signal may interrupt the call before any byte arrives; that is not a failure, so the
        // read is tried again.
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return fail(fmt::format("failed to read file at path: {} with error: {}", path.string(), std::strerror(errno)));
        if (read == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(read));
    }
    return Json(std::move(content));
}

Result<Json> write_text_file(fs::path const& path, std::string const& data)
{
    // O_TRUNC drops the old content as soon as the open succeeds, before the first byte is
    // written. The mode 0666 applies only to a newly created file and is narrowed by the process's
    // umask.
    auto file = open_resolved(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file)
        return fail(fmt::format("failed to open file at path: {} with error: {}", path.string(), file.error()));
    std::size_t written = 0;
    // write may take fewer bytes than offered: if 6 of 10 are taken, the next round offers the
    // remaining 4 from offset 6. Empty data skips the loop and leaves an empty file.
    while (written < data.size()) {
        auto wrote = ::write(file->get(), data.data() + written, data.size() - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return fail(fmt::format("failed to write file at path: {} with error: {}", path.string(), std::strerror(errno)));
        written += static_cast<std::size_t>(wrote);
    }
    return Json(nullptr);
}

// Missing parents are created as well, and a folder that already exists counts as success.
Result<Json> make_directory(fs::path const& path)
{
    auto made = make_directories_resolved(path);
    if (!made)
        return fail(fmt::format("failed to create directory at path: {} with error: {}", path.string(), made.error()));
    return Json(nullptr);
}

struct FileArgs {
    std::string path;
    std::optional<std::string> base_dir;
    static constexpr reader::Field<FileArgs> fields[] = {
        reader::member<&FileArgs::path>("path"),
        reader::member<&FileArgs::base_dir>("baseDir", reader::keep_default),
    };
};

struct WriteArgs {
    std::string path;
    std::optional<std::string> base_dir;
    std::string data;
    static constexpr reader::Field<WriteArgs> fields[] = {
        reader::member<&WriteArgs::path>("path"),
        reader::member<&WriteArgs::base_dir>("baseDir", reader::keep_default),
        reader::member<&WriteArgs::data>("data"),
    };
};

// The call's path; with `baseDir` (a known folder's name, as the path plugin takes it) a
// relative path inside that folder, so that a page reads a resource in one call. The scope
// then judges the whole path as it would any other.
template<typename Args>
Result<std::string> path_argument(App const& app, std::string_view command, Args const& args)
{
    // A relative path passes here unchanged; resolve_path refuses it later.
    if (!args.base_dir)
        return args.path;
    auto const& base = *args.base_dir;
    auto const folder = known_folder_named(base);
    if (!folder)
        return fail(reader::invalid_args(command, "baseDir", "unknown directory " + base));
    // Joining with `/` would discard the folder when the right side is absolute, so "/x" would
    // silently ignore baseDir.
    if (fs::path(args.path).is_absolute())
        return fail(reader::invalid_args(command, "path", "expected a path relative to " + base));
    // The folder "/home/u/app" and the path "lang/en.json" give "/home/u/app/lang/en.json". A ".."
    // is kept in the text and is dealt with when the scope resolves the path.
    return (TRY(app.system().known_folder(*folder)) / args.path).string();
}

} // namespace

// One value that cannot be converted fails the whole list. Skipping it instead would let a broken
// deny value widen what the call may reach.
Result<std::vector<FsPattern>> FsPlugin::converted(App const& app, std::vector<Json> const& values)
{
    FolderLookup const folder_of = [&app](KnownFolder folder) { return app.system().known_folder(folder); };
    std::vector<FsPattern> patterns;
    for (auto const& value : values) {
        // Equal values share one entry, so a "$NAME" folder is looked up and resolved only at the
        // first use of that value and then stays as it was for the plugin's lifetime. Failures are
        // not stored and are tried again at the next call.
        auto key = to_json_text(value);
        auto found = m_converted.find(key);
        if (found == m_converted.end()) {
            auto pattern = FsPattern::from_value(value, folder_of);
            if (!pattern)
                return fail("error deserializing scope: " + pattern.error());
            found = m_converted.emplace(std::move(key), std::move(*pattern)).first;
        }
        patterns.push_back(found->second);
    }
    return patterns;
}

// Allow and deny values go through the same cache, since a pattern does not depend on which list
// it came from.
Result<FsScope> FsPlugin::scope_of(App const& app, Invoke const& call)
{
    auto const scope = TRY(call_scope(call, name()));
    return FsScope(TRY(converted(app, scope.allow)), TRY(converted(app, scope.deny)));
}

bool FsPlugin::handle(App const& app, std::string_view requested, Invoke& call)
{
    // The rows are written here, where their handlers may use the plugin's own members.
    // The call's path as the call's scope lets `access` reach it.
    static constexpr auto checked = [](FsPlugin& self, App const& app, Invoke const& call, std::string_view command,
                                        auto const& args, FsAccess access) -> Result<ResolvedPath> {
        // `command` serves only to name the command in argument errors; it plays no part in the
        // scope decision.
        auto const path = TRY(path_argument(app, command, args));
        return TRY(self.scope_of(app, call)).check(path, access);
    };
    static constexpr auto on_read_text_file = [](FsPlugin& self, App const& app, Invoke const& call, FileArgs const& args) -> Result<Json> {
        return read_text_file(TRY(checked(self, app, call, "read_text_file", args, FsAccess::Read)).path);
    };
    static constexpr auto on_exists = [](FsPlugin& self, App const& app, Invoke const& call, FileArgs const& args) -> Result<Json> {
        // A path outside the scope is an error, not false; false means that the path is permitted
        // but nothing is there.
        return Json(TRY(checked(self, app, call, "exists", args, FsAccess::Read)).exists);
    };
    static constexpr auto on_mkdir = [](FsPlugin& self, App const& app, Invoke const& call, FileArgs const& args) -> Result<Json> {
        return make_directory(TRY(checked(self, app, call, "mkdir", args, FsAccess::CreateDir)).path);
    };
    static constexpr auto on_write_text_file = [](FsPlugin& self, App const& app, Invoke const& call, WriteArgs const& args) -> Result<Json> {
        return write_text_file(TRY(checked(self, app, call, "write_text_file", args, FsAccess::Write)).path, args.data);
    };
    static constexpr PluginCommand<FsPlugin> commands[] = {
        command<on_read_text_file>("read_text_file"),
        command<on_exists>("exists"),
        command<on_mkdir>("mkdir"),
        command<on_write_text_file>("write_text_file"),
    };
    return answer_command<FsPlugin>(commands, *this, app, requested, call);
}

} // namespace runtime
