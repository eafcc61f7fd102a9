#include "plugins/plugin_args.hpp"

#include <fmt/format.h>

#include <cmath>

namespace runtime {

PluginArgs::PluginArgs(Invoke const& call, std::string_view command)
    : m_call(call)
    , m_command(command)
{
}

std::string PluginArgs::error(std::string_view key, std::string_view cause) const
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, cause);
}

Result<Json const*> PluginArgs::find(std::string_view key, bool required) const
{
    if (m_call.has_bytes())
        return fail(error(key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", m_command, key)));
    auto const* args = m_call.json();
    Json const* value = nullptr;
    if (args && args->is_object()) {
        auto found = args->find(std::string(key));
        if (found != args->end() && !(found->is_null() && !required))
            value = &*found;
    }
    if (!value && required)
        return fail(error(key, fmt::format("command {} missing required key {}", m_command, key)));
    return value;
}

Result<std::string> PluginArgs::string(std::string_view key) const
{
    auto const* value = TRY(find(key, true));
    if (!value->is_string())
        return fail(error(key, fmt::format("invalid type: {}, expected a string", describe_json_value(*value))));
    return value->get<std::string>();
}

Result<std::optional<std::string>> PluginArgs::optional_string(std::string_view key) const
{
    auto const* value = TRY(find(key, false));
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return fail(error(key, fmt::format("invalid type: {}, expected a string", describe_json_value(*value))));
    return std::optional(value->get<std::string>());
}

Result<double> PluginArgs::number(std::string_view key) const
{
    auto const* value = TRY(find(key, true));
    if (!value->is_number())
        return fail(error(key, fmt::format("invalid type: {}, expected a number", describe_json_value(*value))));
    return value->get<double>();
}

Result<std::int64_t> PluginArgs::integer(std::string_view key) const
{
    auto const* value = TRY(find(key, true));
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return fail(error(key, fmt::format("invalid type: {}, expected an integer", describe_json_value(*value))));
}

Result<std::vector<std::string>> PluginArgs::strings(std::string_view key) const
{
    auto const* value = TRY(find(key, true));
    if (!value->is_array())
        return fail(error(key, fmt::format("invalid type: {}, expected a sequence", describe_json_value(*value))));
    std::vector<std::string> items;
    for (auto const& item : *value) {
        if (!item.is_string())
            return fail(error(key, fmt::format("invalid type: {}, expected a string", describe_json_value(item))));
        items.push_back(item.get<std::string>());
    }
    return items;
}

Result<Json> PluginArgs::object(std::string_view key) const
{
    auto const* value = TRY(find(key, true));
    if (!value->is_object())
        return fail(error(key, fmt::format("invalid type: {}, expected a map", describe_json_value(*value))));
    return *value;
}

Result<double> PluginArgs::number_in(Json const& object, std::string_view key, std::string_view member) const
{
    auto found = object.find(std::string(member));
    if (found == object.end())
        return fail(error(key, fmt::format("missing field `{}`", member)));
    if (!found->is_number() || !std::isfinite(found->get<double>()))
        return fail(error(key, fmt::format("invalid type: {}, expected a number", describe_json_value(*found))));
    return found->get<double>();
}

} // namespace runtime
