#include "plugins/fs_plugin.hpp"

#include "plugins/path_plugin.hpp"
#include "plugins/plugin_args.hpp"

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

Result<Json> read_text_file(fs::path const& path)
{
    auto file = open_resolved(path, O_RDONLY);
    if (!file)
        return fail(fmt::format("failed to open file at path: {} with error: {}", path.string(), file.error()));
    std::string content;
    char buffer[16 * 1024];
    for (;;) {
        auto read = ::read(file->get(), buffer, sizeof buffer);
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
    auto file = open_resolved(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file)
        return fail(fmt::format("failed to open file at path: {} with error: {}", path.string(), file.error()));
    std::size_t written = 0;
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

Result<Json> make_directory(fs::path const& path)
{
    auto made = make_directories_resolved(path);
    if (!made)
        return fail(fmt::format("failed to create directory at path: {} with error: {}", path.string(), made.error()));
    return Json(nullptr);
}

// The call's path; with `baseDir` (a known folder's name, as the path plugin takes it) a
// relative path inside that folder, so that a page reads a resource in one call. The scope
// then judges the whole path as it would any other.
Result<std::string> path_argument(App const& app, PluginArgs const& args)
{
    auto path = TRY(args.string("path"));
    auto const base = TRY(args.optional_string("baseDir"));
    if (!base)
        return path;
    auto const folder = known_folder_named(*base);
    if (!folder)
        return fail(args.error("baseDir", "unknown directory " + *base));
    if (fs::path(path).is_absolute())
        return fail(args.error("path", "expected a path relative to " + *base));
    return (TRY(app.system().known_folder(*folder)) / path).string();
}

constexpr std::string_view commands[] = { "read_text_file", "exists", "mkdir", "write_text_file" };

} // namespace

Result<std::vector<FsPattern>> FsPlugin::converted(App const& app, std::vector<Json> const& values)
{
    FolderLookup const folder_of = [&app](KnownFolder folder) { return app.system().known_folder(folder); };
    std::vector<FsPattern> patterns;
    for (auto const& value : values) {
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

Result<FsScope> FsPlugin::scope_of(App const& app, Invoke const& call)
{
    auto const scope = TRY(call_scope(call, name()));
    return FsScope(TRY(converted(app, scope.allow)), TRY(converted(app, scope.deny)));
}

bool FsPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    auto run = [this](App const& app, std::string_view command, Invoke const& call) -> Result<Json> {
        PluginArgs args(call, command);
        auto const path = TRY(path_argument(app, args));
        auto const scope = TRY(scope_of(app, call));
        if (command == "read_text_file")
            return read_text_file(TRY(scope.check(path, FsAccess::Read)).path);
        if (command == "exists")
            return Json(TRY(scope.check(path, FsAccess::Read)).exists);
        if (command == "mkdir")
            return make_directory(TRY(scope.check(path, FsAccess::CreateDir)).path);
        auto const data = TRY(args.string("data"));
        return write_text_file(TRY(scope.check(path, FsAccess::Write)).path, data);
    };
    return answer_known_command(commands, app, command, call, run);
}

} // namespace runtime
