/*
 * Looks up a command's arguments by key and converts them to C++ values. The typed getters share
 * two steps: find() locates the JSON value or explains its absence, and wrapped() puts the key and
 * command in front of a reader's failure. Results are copies, but find() hands out pointers into
 * the call's own JSON.
 */
#include "plugins/plugin_args.hpp"

#include "runtime/json_reader.hpp"

#include <fmt/format.h>


namespace runtime {

// The call is held by reference and must outlive this object; the command name is copied.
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
    // A bytes payload has no keys, so it is refused even for optional arguments.
    if (m_call.has_bytes())
        return fail(error(key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", m_command, key)));
    auto const* args = m_call.json();
    Json const* value = nullptr;
    if (args && args->is_object()) {
        auto found = args->find(std::string(key));
        // Null counts as absent for an optional key. For a required key it is passed on, leaving
        // the reader to judge it.
        if (found != args->end() && !(found->is_null() && !required))
            value = &*found;
    }
    if (!value && required)
        return fail(error(key, fmt::format("command {} missing required key {}", m_command, key)));
    return value;
}

template<typename T>
Result<T> PluginArgs::wrapped(std::string_view key, Result<T> read) const
{
    if (!read)
        return fail(error(key, read.error()));
    return read;
}

Result<std::string> PluginArgs::string(std::string_view key) const
{
    // A required find() either fails, which TRY returns at once, or yields a non-null pointer, so
    // the dereference here and in the other required getters holds.
    return wrapped(key, reader::read_string(*TRY(find(key, true))));
}

Result<std::optional<std::string>> PluginArgs::optional_string(std::string_view key) const
{
    auto const* value = TRY(find(key, false));
    if (!value)
        return std::optional<std::string>();
    return wrapped(key, reader::read_optional_string(*value));
}

Result<double> PluginArgs::number(std::string_view key) const
{
    return wrapped(key, reader::read_f64(*TRY(find(key, true))));
}

Result<std::int64_t> PluginArgs::integer(std::string_view key) const
{
    return wrapped(key, reader::read_i64(*TRY(find(key, true))));
}

Result<std::vector<std::string>> PluginArgs::strings(std::string_view key) const
{
    return wrapped(key, reader::read_strings(*TRY(find(key, true))));
}

Result<Json> PluginArgs::object(std::string_view key) const
{
    return wrapped(key, reader::read_map(*TRY(find(key, true))));
}

Result<double> PluginArgs::number_in(Json const& object, std::string_view key, std::string_view member) const
{
    auto found = object.find(std::string(member));
    // The error names the outer key; the missing member appears in the cause.
    if (found == object.end())
        return fail(error(key, reader::missing_field(member)));
    return wrapped(key, reader::read_f64(*found));
}

} // namespace runtime
