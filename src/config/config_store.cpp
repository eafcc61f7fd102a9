/*
 * Loads, migrates and saves the settings record, and removes the saved cookie file. A load finds
 * the folder, reads and parses the file, and runs the migration when the stored version text
 * differs from the current one; the migrated record stays in memory until a caller saves it. A
 * save turns the record into text and hands it to the locked write, which sets an unreadable old
 * file aside before replacing it. Saves take the process-wide mutex first and the folder's lock
 * second.
 */
#include "config/config_store.hpp"

#include "runtime/file_io.hpp"
#include "runtime/utf8.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <charconv>
#include <mutex>
#include <system_error>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::config";
constexpr char const cookie_log_target[] = "app_lib::cookie_manager";

// Saves may come from the auto-save thread, a command and the shutdown hook at once; other
// processes of the program are kept out by the settings folder's lock.
std::mutex& save_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Gives 0 for whatever is not a plain 32-bit number: "7" and "+7" give 7, while "", "0-beta" and
// "4294967296" (one past the largest value) give 0.
std::uint32_t parse_version_part(std::string_view part)
{
    // from_chars accepts no leading plus sign, so it is taken off here.
    if (!part.empty() && part.front() == '+')
        part.remove_prefix(1);
    if (part.empty())
        return 0;
    for (char c : part)
        if (c < '0' || c > '9')
            return 0;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return 0;
    return value;
}

// Changes only the record in memory, apart from the cookie file. The version is stamped last,
// because the comparison needs the old one.
void migrate(runtime::App const& app, AppConfig& config)
{
    runtime::log::info(log_target,
        fmt::format("[Config] Migrating config from version {} to {}", config.app_version, current_config_version));
    if (parse_version(config.app_version) < parse_version("0.5.0")) {
        // Cookies saved by versions before 0.5.0 belong to a sign-in flow that no longer exists.
        runtime::log::info(log_target, "[Config] Applying migration to 0.5.0");
        // A failed delete is only logged, and the version is stamped all the same, so the user's
        // settings still load.
        if (auto deleted = delete_saved_cookies_file(app); !deleted)
            runtime::log::warn(log_target, "[Config] Failed to clear cookies during migration: " + deleted.error());
        runtime::log::info(log_target, "[Config] Migration to 0.5.0 complete");
    }
    config.app_version = current_config_version;
}

// Shared by load_config and keep_unreadable_file, so a file that fails to load is judged by the
// same tests when a save is about to replace it.
runtime::Result<AppConfig> read_settings_file(std::filesystem::path const& path)
{
    auto bytes = runtime::read_file_bytes(path);
    if (!bytes)
        return runtime::fail("Failed to read config file: " + bytes.error());
    if (!runtime::is_valid_utf8(*bytes))
        return runtime::fail("Failed to read config file: stream did not contain valid UTF-8");
    auto config = parse_app_config_text(*bytes);
    if (!config)
        return runtime::fail("Failed to parse config JSON: " + config.error());
    return config;
}

// A settings file that the reader refuses still holds the user's choices, which the
// defaults now in force would overwrite: it is kept beside the new file under a name of
// its own. A hard link keeps it without a moment in which no settings file exists.
runtime::Result<> keep_unreadable_file(std::filesystem::path const& path)
{
    // Only a file is the user's record; whatever else holds its place makes the write
    // fail, as it did before.
    std::error_code ec;
    // symlink_status does not follow links, so a link is left alone here, as are a folder and a
    // missing file.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
        return {};
    auto read = read_settings_file(path);
    if (read)
        return {};
    auto aside = runtime::keep_beside(path);
    // Failing here stops write_settings_file before the replacement, so the only copy of the old
    // text is not overwritten.
    if (!aside)
        return runtime::fail("could not keep the unreadable settings file: " + aside.error());
    runtime::log::warn(log_target,
        fmt::format("[Config] Kept the unreadable settings file as {} ({})", aside->string(), read.error()));
    return {};
}

// Only warns; the save goes on. An absent address is fine, only a present but empty one is
// reported.
void log_validation_warnings(AppConfig const& config)
{
    if (config.environment_url && config.environment_url->empty())
        runtime::log::warn(log_target,
            "[Config] Validation warning: environmentUrl is empty string (should be null or valid URL)");
    if (config.last_opened_url && config.last_opened_url->empty())
        runtime::log::warn(log_target,
            "[Config] Validation warning: lastOpenedUrl is empty string (should be null or valid URL)");
}

} // namespace

runtime::Result<std::filesystem::path> settings_folder(runtime::App const& app)
{
    return app.system().known_folder(runtime::KnownFolder::AppConfig);
}

// Missing parts stay 0 and a fourth part is ignored. For "1.2" the first pass stores 1 and leaves
// "2"; the second finds no dot, stores 2 and stops, giving (1, 2, 0).
ConfigVersion parse_version(std::string_view text)
{
    std::uint32_t parts[3] {};
    std::size_t index = 0;
    while (index < 3) {
        auto dot = text.find('.');
        parts[index++] = parse_version_part(text.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return ConfigVersion { parts[0], parts[1], parts[2] };
}

runtime::Result<LoadedConfig> load_config(runtime::App const& app)
{
    auto folder = settings_folder(app);
    if (!folder)
        return runtime::fail("Failed to get config dir: " + folder.error());
    auto path = *folder / settings_file_name;

    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // An error from status counts as no file: the caller gets the defaults, marked as migrated.
    if (ec || !std::filesystem::exists(status))
        return LoadedConfig { default_config(), true };

    auto config = read_settings_file(path);
    if (!config)
        return runtime::fail(config.error());

    // Compares the text, not the parsed numbers, so "0.5.0-beta" and "0.5.0" count as different,
    // and a version newer than the current one is also restamped.
    if (config->app_version == current_config_version)
        return LoadedConfig { std::move(*config), false };
    migrate(app, *config);
    return LoadedConfig { std::move(*config), true };
}

runtime::Result<> save_config(runtime::App const& app, AppConfig const& config)
{
    log_validation_warnings(config);

    auto folder = settings_folder(app);
    if (!folder)
        return runtime::fail("Failed to get config dir: " + folder.error());

    // Held until the return, so the folder check, the serialising and the write of one thread
    // finish before another's begin.
    std::lock_guard lock(save_mutex());
    std::error_code ec;
    auto status = std::filesystem::status(*folder, ec);
    if (ec || !std::filesystem::exists(status)) {
        // The folder must exist before write_settings_file takes its lock.
        std::filesystem::create_directories(*folder, ec);
        if (ec)
            return runtime::fail("Failed to create config directory: " + ec.message());
    }

    // The text is complete before the file is touched, so a record that cannot be serialised
    // leaves the old file as it was.
    auto text = app_config_file_text(config);
    if (!text)
        return runtime::fail("Failed to serialize config: " + text.error());

    if (auto written = write_settings_file(*folder, *text); !written)
        return runtime::fail("Failed to write config file: " + written.error());

    runtime::log::info(log_target, "[Config] Successfully saved to disk");
    return {};
}

runtime::Result<> write_settings_file(std::filesystem::path const& folder, std::string_view text)
{
    // Lives to the end of the function, so no other holder of the folder's lock can change the
    // file between the check of the old one and its replacement.
    auto lock = runtime::FolderLock::take(folder);
    if (!lock)
        return runtime::fail("could not lock the settings folder: " + lock.error());
    auto path = folder / settings_file_name;
    TRY_VOID(keep_unreadable_file(path));
    return runtime::replace_file(path, text);
}

runtime::Result<std::size_t> remove_stale_settings_temporaries(std::filesystem::path const& folder)
{
    std::error_code ec;
    // Without a folder there is nothing to remove, and no lock is tried.
    if (!std::filesystem::is_directory(folder, ec))
        return 0;
    // The lock keeps out a running save, whose temporary file would otherwise look like a
    // leftover.
    auto lock = runtime::FolderLock::take(folder);
    if (!lock)
        return runtime::fail("could not lock the settings folder: " + lock.error());
    return runtime::remove_stale_temporaries(folder / settings_file_name);
}

runtime::Result<> delete_saved_cookies_file(runtime::App const& app)
{
    auto folder = settings_folder(app);
    if (!folder)
        return runtime::fail("Failed to get app data dir: " + folder.error());
    auto path = *folder / saved_cookies_file_name;

    std::error_code ec;
    // Looks at the link itself, so a link whose target is gone is still removed.
    auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        runtime::log::info(cookie_log_target, "[Migration] No cookies file to delete");
        return {};
    }
    // remove returns false without an error when the file vanished after the check; that case
    // reads "not removed".
    if (!std::filesystem::remove(path, ec) || ec)
        return runtime::fail("Failed to delete cookies file: " + (ec ? ec.message() : std::string("not removed")));
    runtime::log::info(cookie_log_target, "[Migration] Deleted saved cookies file");
    return {};
}

} // namespace velk
