/*
 * Answers the pages' questions about known folders and paths. A command goes through the table at
 * the end, which reads its arguments into a record and settles the call with the handler's result.
 * Apart from resolve_directory, which asks the system for a folder, the handlers work on the text
 * of the path, so a path need not exist. The folder table also serves the two lookups by name and
 * by scope variable.
 */
#include "plugins/path_plugin.hpp"

#include "plugins/plugin_commands.hpp"

#include "runtime/app.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace runtime {

namespace fs = std::filesystem;

namespace {

struct Named {
    std::string_view name;
    KnownFolder folder;
};

// One table for both spellings: a folder added here becomes known to pages as written and to scope
// values in upper case after a "$".
constexpr std::array folders {
    Named { "AppConfig", KnownFolder::AppConfig },
    Named { "AppData", KnownFolder::AppData },
    Named { "AppLog", KnownFolder::AppLog },
    Named { "AppCache", KnownFolder::AppCache },
    Named { "Resource", KnownFolder::Resource },
    Named { "Download", KnownFolder::Downloads },
    Named { "Temp", KnownFolder::Temp },
};

} // namespace

std::optional<KnownFolder> known_folder_named(std::string_view name)
{
    for (auto const& named : folders) {
        if (named.name == name)
            return named.folder;
    }
    return std::nullopt;
}

// Upper-cases the table's name and compares it with the variable as given, so "$APPCONFIG" matches
// "AppConfig" but "$AppConfig" does not. A lone "$" leaves an empty name, which matches no row.
std::optional<KnownFolder> known_folder_variable(std::string_view variable)
{
    if (!variable.starts_with('$'))
        return std::nullopt;
    variable.remove_prefix(1);
    for (auto const& named : folders) {
        // The sizes are compared first because std::equal takes its length from the table's name
        // and would read past the end of a shorter variable.
        bool const same = named.name.size() == variable.size()
            && std::equal(named.name.begin(), named.name.end(), variable.begin(),
                [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
        if (same)
            return named.folder;
    }
    return std::nullopt;
}

namespace {

// A path without its trailing separators ("/" stays "/").
fs::path trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return fs::path(path);
}

struct DirectoryArgs {
    std::string directory;
    std::optional<std::string> path;
    static constexpr reader::Field<DirectoryArgs> fields[] = {
        reader::member<&DirectoryArgs::directory>("directory"),
        reader::member<&DirectoryArgs::path>("path", reader::keep_default),
    };
};

struct PathsArgs {
    std::vector<std::string> paths;
    static constexpr reader::Field<PathsArgs> fields[] = { reader::member<&PathsArgs::paths>("paths") };
};

struct PathArgs {
    std::string path;
    static constexpr reader::Field<PathArgs> fields[] = { reader::member<&PathArgs::path>("path") };
};

Result<Json> resolve_directory(PathPlugin&, App const& app, Invoke const&, DirectoryArgs const& args)
{
    auto const folder = known_folder_named(args.directory);
    if (!folder)
        return fail(reader::invalid_args("resolve_directory", "directory", "unknown directory " + args.directory));
    auto base = TRY(app.system().known_folder(*folder));
    // An absent and an empty path both mean the folder itself. Appending an empty path would add a
    // trailing separator.
    if (args.path && !args.path->empty())
        base /= *args.path;
    return Json(base.lexically_normal().string());
}

// The parts "a", ".." and "b" give "b". An absolute part replaces what came before it, as the
// standard's path append does. No parts, or only empty ones, give ".".
Result<Json> join(PathPlugin&, App const&, Invoke const&, PathsArgs const& args)
{
    fs::path joined;
    for (auto const& part : args.paths)
        joined /= part;
    return Json(joined.empty() ? std::string(".") : joined.lexically_normal().string());
}

Result<Json> normalize(PathPlugin&, App const&, Invoke const&, PathArgs const& args)
{
    // Normalising an empty path yields an empty path, so "." is supplied here.
    return Json(args.path.empty() ? std::string(".") : fs::path(args.path).lexically_normal().string());
}

Result<Json> is_absolute(PathPlugin&, App const&, Invoke const&, PathArgs const& args)
{
    return Json(fs::path(args.path).is_absolute());
}

Result<Json> basename(PathPlugin&, App const&, Invoke const&, PathArgs const& args)
{
    // "/a/b/" loses its trailing slash first and gives "b"; otherwise filename() would be empty.
    // The root and a final ".." have no name to report.
    auto const name = trimmed(args.path).filename();
    if (name.empty() || name == "/" || name == "..")
        return fail("Couldn't get the basename of " + args.path);
    return Json(name.string());
}

Result<Json> dirname(PathPlugin&, App const&, Invoke const&, PathArgs const& args)
{
    auto const clean = trimmed(args.path);
    auto const parent = clean.parent_path();
    // The root is its own parent and a single name such as "a" has an empty one; both are
    // failures. "/a/b/" gives "/a".
    if (parent.empty() || clean == parent)
        return fail("Couldn't get the parent directory of " + args.path);
    return Json(parent.string());
}

Result<Json> extname(PathPlugin&, App const&, Invoke const&, PathArgs const& args)
{
    auto const extension = trimmed(args.path).filename().extension().string();
    // The extension includes its dot, so a size below two means none, or a bare dot as in "x.".
    // "b.tar.gz" gives "gz", and ".profile" fails because a leading dot starts a name, not an
    // extension.
    if (extension.size() < 2)
        return fail("Couldn't get the extension of " + args.path);
    return Json(extension.substr(1));
}

constexpr PluginCommand<PathPlugin> commands[] = {
    command<resolve_directory>("resolve_directory"),
    command<join>("join"),
    command<basename>("basename"),
    command<dirname>("dirname"),
    command<extname>("extname"),
    command<normalize>("normalize"),
    command<is_absolute>("is_absolute"),
};

} // namespace

bool PathPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<PathPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
