#include "config/app_config.hpp"

#include "config/reader_text.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

namespace velk {

namespace {

enum class Kind {
    Text,
    Boolean,
    Number,
    OptionalText,
};

enum class WhenMissing {
    Fail,
    UseFallback,
};

struct Field {
    std::string_view key;
    Kind kind;
    WhenMissing missing;
};

// The record's fields in file order. The index of a field is its place in the array form.
constexpr std::array<Field, 11> fields { {
    { "appVersion", Kind::Text, WhenMissing::UseFallback },
    { "openOnStartup", Kind::Boolean, WhenMissing::Fail },
    { "startMaximized", Kind::Boolean, WhenMissing::UseFallback },
    { "keepRunning", Kind::Boolean, WhenMissing::Fail },
    { "theme", Kind::Text, WhenMissing::Fail },
    { "zoomLevel", Kind::Number, WhenMissing::Fail },
    { "notificationsEnabled", Kind::Boolean, WhenMissing::Fail },
    { "environmentUrl", Kind::OptionalText, WhenMissing::UseFallback },
    { "lastOpenedUrl", Kind::OptionalText, WhenMissing::UseFallback },
    { "language", Kind::Text, WhenMissing::Fail },
    { "updateReminderDismissedAt", Kind::OptionalText, WhenMissing::UseFallback },
} };

constexpr char const struct_expected[] = "struct AppConfig";

using Value = std::variant<std::string, bool, double, std::optional<std::string>>;

runtime::Result<Value> read_value(Kind kind, runtime::Json const& json)
{
    switch (kind) {
    case Kind::Text:
        if (!json.is_string())
            return runtime::fail(invalid_type_text(json, "a string"));
        return Value(json.get<std::string>());
    case Kind::Boolean:
        if (!json.is_boolean())
            return runtime::fail(invalid_type_text(json, "a boolean"));
        return Value(json.get<bool>());
    case Kind::Number:
        if (!json.is_number())
            return runtime::fail(invalid_type_text(json, "f64"));
        return Value(json.get<double>());
    case Kind::OptionalText:
        if (json.is_null())
            return Value(std::optional<std::string>());
        if (!json.is_string())
            return runtime::fail(invalid_type_text(json, "a string"));
        return Value(std::optional<std::string>(json.get<std::string>()));
    }
    return runtime::fail("unknown field kind");
}

void assign(AppConfig& config, std::size_t index, Value value)
{
    switch (index) {
    case 0: config.app_version = std::get<std::string>(std::move(value)); break;
    case 1: config.open_on_startup = std::get<bool>(value); break;
    case 2: config.start_maximized = std::get<bool>(value); break;
    case 3: config.keep_running = std::get<bool>(value); break;
    case 4: config.theme = std::get<std::string>(std::move(value)); break;
    case 5: config.zoom_level = std::get<double>(value); break;
    case 6: config.notifications_enabled = std::get<bool>(value); break;
    case 7: config.environment_url = std::get<std::optional<std::string>>(std::move(value)); break;
    case 8: config.last_opened_url = std::get<std::optional<std::string>>(std::move(value)); break;
    case 9: config.language = std::get<std::string>(std::move(value)); break;
    case 10: config.update_reminder_dismissed_at = std::get<std::optional<std::string>>(std::move(value)); break;
    default: break;
    }
}

// What a missing key gives, for the fields that have a fallback.
void assign_fallback(AppConfig& config, std::size_t index)
{
    switch (index) {
    case 0: config.app_version = "0.0.0"; break;
    case 2: config.start_maximized = true; break;
    case 7: config.environment_url.reset(); break;
    case 8: config.last_opened_url.reset(); break;
    case 10: config.update_reminder_dismissed_at.reset(); break;
    default: break;
    }
}

std::optional<std::size_t> field_index(std::string_view key)
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key == key)
            return i;
    return std::nullopt;
}

using Entry = std::pair<std::string_view, runtime::Json const*>;

// Members are taken in the order they appear, so the first faulty member decides the
// error; missing keys are checked afterwards, in field order.
runtime::Result<AppConfig> read_entries(std::vector<Entry> const& entries)
{
    AppConfig config;
    std::array<bool, fields.size()> seen {};
    for (auto const& [key, json] : entries) {
        auto index = field_index(key);
        if (!index)
            continue;
        if (seen[*index])
            return runtime::fail(fmt::format("duplicate field `{}`", key));
        auto value = TRY(read_value(fields[*index].kind, *json));
        assign(config, *index, std::move(value));
        seen[*index] = true;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (seen[i])
            continue;
        if (fields[i].missing == WhenMissing::Fail)
            return runtime::fail(fmt::format("missing field `{}`", fields[i].key));
        assign_fallback(config, i);
    }
    return config;
}

runtime::Result<AppConfig> read_array(runtime::Json const& array)
{
    AppConfig config;
    auto count = array.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i >= count)
            return runtime::fail(fmt::format("invalid length {}, expected {} with {} elements", count,
                struct_expected, fields.size()));
        auto value = TRY(read_value(fields[i].kind, array[i]));
        assign(config, i, std::move(value));
    }
    if (count > fields.size())
        return runtime::fail(fmt::format("invalid length {}, expected fewer elements in array", count));
    return config;
}

runtime::Result<AppConfig> read_other(runtime::Json const& value)
{
    if (value.is_array())
        return read_array(value);
    return runtime::fail(invalid_type_text(value, struct_expected));
}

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
    return format_json_double(value);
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

runtime::Result<AppConfig> app_config_from_json(runtime::Json const& value)
{
    if (!value.is_object())
        return read_other(value);
    std::vector<Entry> entries;
    entries.reserve(value.size());
    for (auto const& [key, member] : value.items())
        entries.emplace_back(key, &member);
    return read_entries(entries);
}

runtime::Result<AppConfig> parse_app_config_text(std::string_view text)
{
    // A parsed object keeps one value per key, so the members of the top-level object are
    // collected while parsing, in order and with their repetitions.
    std::vector<std::pair<std::string, runtime::Json>> members;
    bool top_is_object = false;
    auto collect = [&](int depth, runtime::Json::parse_event_t event, runtime::Json& parsed) {
        using Event = runtime::Json::parse_event_t;
        if (depth == 0 && event == Event::object_start)
            top_is_object = true;
        if (depth != 1 || !top_is_object)
            return true;
        if (event == Event::key)
            members.emplace_back(parsed.get<std::string>(), nullptr);
        else if ((event == Event::value || event == Event::object_end || event == Event::array_end) && !members.empty())
            members.back().second = parsed;
        return true;
    };

    runtime::Json document;
    try {
        document = runtime::Json::parse(text.begin(), text.end(), collect);
    } catch (runtime::Json::exception const& error) {
        std::string_view message = error.what();
        // The parser's texts begin with a bracketed exception id, which says nothing to a reader.
        if (auto end = message.find("] "); !message.empty() && message.front() == '[' && end != std::string_view::npos)
            message.remove_prefix(end + 2);
        return runtime::fail(std::string(message));
    }

    if (!document.is_object())
        return read_other(document);
    std::vector<Entry> entries;
    entries.reserve(members.size());
    for (auto const& [key, member] : members)
        entries.emplace_back(key, &member);
    return read_entries(entries);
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
    std::array<std::string, fields.size()> values {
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
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += fmt::format("  \"{}\": {}", fields[i].key, values[i]);
        text += i + 1 < fields.size() ? ",\n" : "\n";
    }
    text += "}";
    return text;
}

} // namespace velk
