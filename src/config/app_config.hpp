#pragma once
// The user's settings record and its two JSON forms: the reader shared by the settings file
// and the `config` argument of update_app_config, and the writer of the settings file.
// Pure functions; safe from any thread.

#include "runtime/json.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/result.hpp"

#include <velk/build_settings.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// The settings version this build writes: the program's version.
inline constexpr char const* current_config_version = velk::build::version;

struct AppConfig {
    std::string app_version { current_config_version };
    bool open_on_startup { true };
    bool start_maximized { true };
    bool keep_running { true };
    std::string theme { "system" };
    double zoom_level { 1.0 };
    bool notifications_enabled { true };
    std::optional<std::string> environment_url;
    std::optional<std::string> last_opened_url;
    std::string language { "nl" };
    std::optional<std::string> update_reminder_dismissed_at;

    bool operator==(AppConfig const&) const = default;
};

// The record's fields in file order, the one place that names them: the readers, the
// writers and the file text come from it. The index of a field is its place in the array
// form; a field without a fallback is required.
inline constexpr runtime::reader::Field<AppConfig> app_config_fields[] = {
    runtime::reader::member<&AppConfig::app_version>("appVersion", [](AppConfig& c) { c.app_version = "0.0.0"; }),
    runtime::reader::member<&AppConfig::open_on_startup>("openOnStartup"),
    runtime::reader::member<&AppConfig::start_maximized>("startMaximized", [](AppConfig& c) { c.start_maximized = true; }),
    runtime::reader::member<&AppConfig::keep_running>("keepRunning"),
    runtime::reader::member<&AppConfig::theme>("theme"),
    runtime::reader::member<&AppConfig::zoom_level>("zoomLevel"),
    runtime::reader::member<&AppConfig::notifications_enabled>("notificationsEnabled"),
    runtime::reader::member<&AppConfig::environment_url>("environmentUrl", runtime::reader::keep_default),
    runtime::reader::member<&AppConfig::last_opened_url>("lastOpenedUrl", runtime::reader::keep_default),
    runtime::reader::member<&AppConfig::language>("language"),
    runtime::reader::member<&AppConfig::update_reminder_dismissed_at>("updateReminderDismissedAt", runtime::reader::keep_default),
};
inline constexpr runtime::reader::RecordShape<AppConfig> app_config_shape { "struct AppConfig", {}, app_config_fields };

[[nodiscard]] AppConfig default_config();

// Reads a record from a JSON object (keys matched exactly, unknown keys skipped) or from an
// array of the values in file order. Missing `appVersion` reads as "0.0.0", missing
// `startMaximized` as true, missing text-or-null fields as null; every other field is
// required; a known key given twice fails with "duplicate field `theme`". Failures carry
// the reader's text: "missing field `theme`", "invalid type: string \"x\", expected a
// boolean", "invalid length 3, expected struct AppConfig with 11 elements", "invalid length
// 12, expected fewer elements in array". A parsed Json folds a repeated key away, so a
// caller reading parsed text passes the object's members as the parser kept them.
[[nodiscard]] runtime::Result<AppConfig> app_config_from_json(runtime::Json const& value,
    runtime::JsonMembers const* repeated = nullptr);

// Parses the text of a settings file: one JSON value and nothing after it but white space,
// nested at most max_json_depth deep, read as above. Syntax errors carry the JSON parser's
// message.
[[nodiscard]] runtime::Result<AppConfig> parse_app_config_text(std::string_view text);

// The record as a JSON object with its keys in file order; a zoom level that is not finite
// becomes null (which the reader then refuses).
[[nodiscard]] runtime::Json app_config_to_json(AppConfig const& config);

// The exact text of "app-settings.json": two-space indentation, one key per line, no
// trailing newline, numbers in their shortest round-trip form with ".0" for whole ones.
[[nodiscard]] runtime::Result<std::string> app_config_file_text(AppConfig const& config);

} // namespace velk
