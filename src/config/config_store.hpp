#pragma once
// The settings file "app-settings.json" in the application's settings folder: reading with
// migration from older versions, validated whole-file writes, and the removal of the saved
// cookie file that the migration to 0.5.0 asks for. Safe from any thread; writes from
// several threads and processes are serialised and each replaces the file in one step.

#include "config/app_config.hpp"

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace velk {

inline constexpr char const settings_file_name[] = "app-settings.json";
inline constexpr char const saved_cookies_file_name[] = "saved_cookies.json";

struct LoadedConfig {
    AppConfig config;
    // True when the record was migrated or no file existed: setup then writes it at once.
    bool migrated { false };
};

// Reads and migrates the settings file; never writes it (the migration may delete the
// saved cookie file). No file gives the defaults with migrated true. Failures:
// "Failed to get config dir: ", "Failed to read config file: " or "Failed to parse config
// JSON: " followed by the cause.
[[nodiscard]] runtime::Result<LoadedConfig> load_config(runtime::App const& app);

// Logs a validation warning for each empty address, then writes the whole record. Leaves
// the dirty flag and the time of the last save to the caller.
runtime::Result<> save_config(runtime::App const& app, AppConfig const& config);

struct ConfigVersion {
    std::uint32_t major { 0 };
    std::uint32_t minor { 0 };
    std::uint32_t patch { 0 };

    auto operator<=>(ConfigVersion const&) const = default;
};

// "0.4.9" gives (0, 4, 9), "1" (1, 0, 0), "0.5.0-beta" (0, 5, 0), "abc" (0, 0, 0): each of the
// first three dot-separated parts is a decimal 32-bit number with an optional "+", else 0.
[[nodiscard]] ConfigVersion parse_version(std::string_view text);

// The locked write behind save_config: takes the settings folder's lock (so that saves of
// several processes never interleave), keeps a settings file that the reader refuses
// beside it as "app-settings.json.unreadable-YYYYMMDD-HHMMSS" (logging where), then
// replaces the file with `text`. The cause of a failure is returned without a prefix.
runtime::Result<> write_settings_file(std::filesystem::path const& folder, std::string_view text);

// Removes the temporary files that saves killed while writing left beside the settings
// file, under the folder's lock; the number removed. For the start, before any save.
[[nodiscard]] runtime::Result<std::size_t> remove_stale_settings_temporaries(std::filesystem::path const& folder);

// Removes "saved_cookies.json" from the settings folder; a missing file is no failure.
runtime::Result<> delete_saved_cookies_file(runtime::App const& app);

// The settings folder: where the settings file and the saved cookie file live.
[[nodiscard]] runtime::Result<std::filesystem::path> settings_folder(runtime::App const& app);

} // namespace velk
