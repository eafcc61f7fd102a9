#include "plugins/fs_plugin.hpp"

#include "plugins/fs_scope.hpp"
#include "plugins/plugin_args.hpp"

#include "runtime/app.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace runtime {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Result<FsScope> app_scope(App const& app)
{
    auto config = TRY(app.system().known_folder(KnownFolder::AppConfig));
    auto resource = TRY(app.system().known_folder(KnownFolder::Resource));
    return FsScope(std::move(config), std::move(resource));
}

Result<Json> read_text_file(fs::path const& path)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail(fmt::format("failed to open file at path: {} with error: {}", path.string(), std::strerror(errno)));
    std::string content;
    char buffer[16 * 1024];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        content.append(buffer, read);
    if (std::ferror(file.get()))
        return fail(fmt::format("failed to read file at path: {} with error: {}", path.string(), std::strerror(errno)));
    return Json(std::move(content));
}

Result<Json> write_text_file(fs::path const& path, std::string const& data)
{
    File file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return fail(fmt::format("failed to open file at path: {} with error: {}", path.string(), std::strerror(errno)));
    if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size() || std::fflush(file.get()) != 0)
        return fail(fmt::format("failed to write file at path: {} with error: {}", path.string(), std::strerror(errno)));
    return Json(nullptr);
}

Result<Json> make_directory(fs::path const& path)
{
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        return fail(fmt::format("failed to create directory at path: {} with error: {}", path.string(), error.message()));
    return Json(nullptr);
}

Result<Json> run(App const& app, std::string_view command, Invoke const& call)
{
    PluginArgs args(call, command);
    auto const path = TRY(args.string("path"));
    auto const scope = TRY(app_scope(app));
    if (command == "read_text_file")
        return read_text_file(TRY(scope.check(path, FsAccess::Read)));
    if (command == "exists") {
        auto const resolved = TRY(scope.check(path, FsAccess::Read));
        std::error_code error;
        return Json(fs::exists(resolved, error));
    }
    if (command == "mkdir")
        return make_directory(TRY(scope.check(path, FsAccess::CreateDir)));
    auto const data = TRY(args.string("data"));
    return write_text_file(TRY(scope.check(path, FsAccess::Write)), data);
}

constexpr std::string_view commands[] = { "read_text_file", "exists", "mkdir", "write_text_file" };

} // namespace

bool FsPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_known_command(commands, app, command, call, run);
}

} // namespace runtime
