#include "plugins/path_plugin.hpp"

#include "plugins/plugin_args.hpp"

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

std::optional<KnownFolder> known_folder_variable(std::string_view variable)
{
    if (!variable.starts_with('$'))
        return std::nullopt;
    variable.remove_prefix(1);
    for (auto const& named : folders) {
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

Result<Json> resolve_directory(App const& app, PluginArgs const& args)
{
    auto const name = TRY(args.string("directory"));
    auto const folder = known_folder_named(name);
    if (!folder)
        return fail(args.error("directory", "unknown directory " + name));
    auto base = TRY(app.system().known_folder(*folder));
    if (auto const sub = TRY(args.optional_string("path")); sub && !sub->empty())
        base /= *sub;
    return Json(base.lexically_normal().string());
}

Result<Json> run(App const& app, std::string_view command, Invoke const& call)
{
    PluginArgs args(call, command);
    if (command == "resolve_directory")
        return resolve_directory(app, args);
    if (command == "join") {
        fs::path joined;
        for (auto const& part : TRY(args.strings("paths")))
            joined /= part;
        return Json(joined.empty() ? std::string(".") : joined.lexically_normal().string());
    }

    auto const path = TRY(args.string("path"));
    if (command == "normalize")
        return Json(path.empty() ? std::string(".") : fs::path(path).lexically_normal().string());
    if (command == "is_absolute")
        return Json(fs::path(path).is_absolute());
    auto const clean = trimmed(path);
    if (command == "basename") {
        auto const name = clean.filename();
        if (name.empty() || name == "/" || name == "..")
            return fail("Couldn't get the basename of " + path);
        return Json(name.string());
    }
    if (command == "dirname") {
        auto const parent = clean.parent_path();
        if (parent.empty() || clean == parent)
            return fail("Couldn't get the parent directory of " + path);
        return Json(parent.string());
    }
    auto const extension = clean.filename().extension().string();
    if (extension.size() < 2)
        return fail("Couldn't get the extension of " + path);
    return Json(extension.substr(1));
}

constexpr std::string_view commands[] = {
    "resolve_directory", "join", "basename", "dirname", "extname", "normalize", "is_absolute",
};

} // namespace

bool PathPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_known_command(commands, app, command, call, run);
}

} // namespace runtime
