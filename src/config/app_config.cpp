#include "config/app_config.hpp"

#include "runtime/json_reader.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace velk {

namespace {

using runtime::reader::Field;
using runtime::reader::into;
using runtime::reader::keep_default;

// The record's fields in file order; the index of a field is its place in the array form.
// A field without a fallback is required.
constexpr Field<AppConfig> fields[] = {
    { "appVersion", into<&AppConfig::app_version>, [](AppConfig& c) { c.app_version = "0.0.0"; } },
    { "openOnStartup", into<&AppConfig::open_on_startup> },
    { "startMaximized", into<&AppConfig::start_maximized>, [](AppConfig& c) { c.start_maximized = true; } },
    { "keepRunning", into<&AppConfig::keep_running> },
    { "theme", into<&AppConfig::theme> },
    { "zoomLevel", into<&AppConfig::zoom_level> },
    { "notificationsEnabled", into<&AppConfig::notifications_enabled> },
    { "environmentUrl", into<&AppConfig::environment_url>, keep_default<AppConfig> },
    { "lastOpenedUrl", into<&AppConfig::last_opened_url>, keep_default<AppConfig> },
    { "language", into<&AppConfig::language> },
    { "updateReminderDismissedAt", into<&AppConfig::update_reminder_dismissed_at>, keep_default<AppConfig> },
};

constexpr runtime::reader::RecordShape<AppConfig> shape { "struct AppConfig", "struct AppConfig with 11 elements", fields };

runtime::Json optional_text(std::optional<std::string> const& text)
{
    if (!text)
        return nullptr;
    return *text;
}

// A JSON string as the file writes it; strict, so text that is not UTF-8 fails.
runtime::Result<std::string> string_literal(std::string const& text)
{
    try {
        return runtime::Json(text).dump(-1, ' ', false, runtime::Json::error_handler_t::strict);
    } catch (std::exception const& error) {
        return runtime::fail(error.what());
    }
}

runtime::Result<std::string> optional_literal(std::optional<std::string> const& text)
{
    if (!text)
        return std::string("null");
    return string_literal(*text);
}

std::string number_literal(double value)
{
    if (!std::isfinite(value))
        return "null";
    return runtime::format_json_double(value);
}

std::string bool_literal(bool value)
{
    return value ? "true" : "false";
}

} // namespace

AppConfig default_config()
{
    return AppConfig {};
}

runtime::Result<AppConfig> app_config_from_json(runtime::Json const& value, runtime::JsonMembers const* repeated)
{
    return runtime::reader::read_record(value, shape, repeated);
}

runtime::Result<AppConfig> parse_app_config_text(std::string_view text)
{
    return runtime::reader::parse_record(text, shape);
}

runtime::Json app_config_to_json(AppConfig const& config)
{
    runtime::Json json = runtime::Json::object();
    json["appVersion"] = config.app_version;
    json["openOnStartup"] = config.open_on_startup;
    json["startMaximized"] = config.start_maximized;
    json["keepRunning"] = config.keep_running;
    json["theme"] = config.theme;
    json["zoomLevel"] = std::isfinite(config.zoom_level) ? runtime::Json(config.zoom_level) : runtime::Json(nullptr);
    json["notificationsEnabled"] = config.notifications_enabled;
    json["environmentUrl"] = optional_text(config.environment_url);
    json["lastOpenedUrl"] = optional_text(config.last_opened_url);
    json["language"] = config.language;
    json["updateReminderDismissedAt"] = optional_text(config.update_reminder_dismissed_at);
    return json;
}

runtime::Result<std::string> app_config_file_text(AppConfig const& config)
{
    std::array<std::string, std::size(fields)> values {
        TRY(string_literal(config.app_version)),
        bool_literal(config.open_on_startup),
        bool_literal(config.start_maximized),
        bool_literal(config.keep_running),
        TRY(string_literal(config.theme)),
        number_literal(config.zoom_level),
        bool_literal(config.notifications_enabled),
        TRY(optional_literal(config.environment_url)),
        TRY(optional_literal(config.last_opened_url)),
        TRY(string_literal(config.language)),
        TRY(optional_literal(config.update_reminder_dismissed_at)),
    };
    std::string text = "{\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += fmt::format("  \"{}\": {}", fields[i].key, values[i]);
        text += i + 1 < values.size() ? ",\n" : "\n";
    }
    text += "}";
    return text;
}

} // namespace velk
