/*
 * Reads the files dropped on the window into a JSON array of objects with the name, data and
 * mime_type that the drop script expects. A path that does not exist is logged and skipped, while
 * a file that cannot be read or a total over the limit fails the whole drop.
 */
#include "file_drop/dropped_files.hpp"

#include "runtime/utf8.hpp"
#include "file_drop/file_drop.hpp"
#include "file_drop/mime_types.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velk::file_drop {

namespace {

std::string display_name(std::filesystem::path const& path)
{
    auto name = path.filename().string();
    // The name goes into JSON, which must be UTF-8. The type is looked up from this name too, so a
    // replaced name also loses its extension.
    return name.empty() || !runtime::is_valid_utf8(name) ? "unknown" : name;
}

runtime::Result<std::string> read_whole(std::filesystem::path const& path)
{
    std::error_code error;
    // On Linux a directory can be opened like a file and fails only when read, so it is turned
    // away here with a clear cause.
    if (std::filesystem::is_directory(path, error))
        return runtime::fail(std::generic_category().message(EISDIR));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return runtime::fail(std::generic_category().message(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return runtime::fail(std::generic_category().message(errno));
    return bytes;
}

} // namespace

runtime::Result<runtime::Json> read_dropped_files(std::vector<std::string> const& paths, std::uint64_t max_bytes)
{
    auto files = runtime::Json::array();
    std::uint64_t total = 0;
    for (auto const& text : paths) {
        std::filesystem::path path(text);
        std::error_code error;
        auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status)) {
            runtime::log::warn(log_target, "File does not exist: " + text);
            continue;
        }
        if (std::filesystem::is_regular_file(status)) {
            // Sizes add up across the drop and are checked before the file is read into memory. A
            // total equal to max_bytes still passes.
            total += std::filesystem::file_size(path, error);
            if (total > max_bytes)
                return runtime::fail(fmt::format("Dropped files too large: more than {} MB in all", max_bytes / 1'048'576));
        }
        auto bytes = read_whole(path);
        if (!bytes)
            return runtime::fail("Failed to read file " + text + ": " + bytes.error());
        auto name = display_name(path);
        auto type = mime_type_for_name(name);
        runtime::log::info(log_target, fmt::format("Processing file: {} ({})", name, type));
        auto data = runtime::Json::array();
        // Each byte becomes a number, so "Hi" is stored as [72, 105]. The loop variable is
        // unsigned so that 0xFF gives 255 and not -1.
        for (unsigned char byte : *bytes)
            data.push_back(byte);
        runtime::Json file = runtime::Json::object();
        file["name"] = name;
        file["data"] = std::move(data);
        file["mime_type"] = type;
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace velk::file_drop
