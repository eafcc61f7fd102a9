#include "commands/command_call.hpp"

#include "commands/caller_policy.hpp"
#include "config/config_state.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/json_reader.hpp"

#include <fmt/format.h>

namespace velk {

using runtime::Json;
using runtime::Result;
namespace reader = runtime::reader;

CommandCall::CommandCall(runtime::App const& app, runtime::Invoke const& invoke, CommandSpec const& spec)
    : m_app(app)
    , m_invoke(invoke)
    , m_spec(spec)
{
}

runtime::Window CommandCall::calling_window() const
{
    return runtime::Window(m_app, m_invoke.caller.window_label);
}

std::string CommandCall::wrap(std::string_view key, std::string const& text) const
{
    return reader::invalid_args(m_invoke.command, key, text);
}

std::string CommandCall::state_missing(std::string_view parameter) const
{
    return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        parameter, m_invoke.command);
}

Result<std::span<std::uint8_t const>> CommandCall::bytes(std::string_view key) const
{
    auto slot = TRY(slot_of(key));
    auto& input = m_inputs[slot];
    if (auto* view = std::get_if<std::span<std::uint8_t const>>(&input)) {
        auto out = *view;
        input = std::monostate {};
        return out;
    }
    if (auto* owned = std::get_if<runtime::Bytes>(&input)) {
        m_kept.push_back(std::move(*owned));
        input = std::monostate {};
        return std::span<std::uint8_t const>(m_kept.back());
    }
    return runtime::fail(taken_twice(key));
}

std::string CommandCall::taken_twice(std::string_view key) const
{
    return fmt::format("command {} takes input {} twice or as another kind", m_invoke.command, key);
}

Result<std::size_t> CommandCall::slot_of(std::string_view key) const
{
    for (std::size_t slot = 0; slot < m_spec.inputs.size(); ++slot) {
        if (m_spec.inputs[slot].key == key) {
            if (slot >= m_inputs.size())
                return runtime::fail(fmt::format("command {} takes input {} before reading its inputs", m_invoke.command, key));
            return slot;
        }
    }
    return runtime::fail(fmt::format("command {} takes input {}, which its table entry does not list", m_invoke.command, key));
}

Result<Json const*> CommandCall::lookup(std::string_view key) const
{
    return reader::find_argument(m_invoke, m_invoke.command, key);
}

Result<Json const*> CommandCall::lookup_required(std::string_view key) const
{
    return reader::required_argument(m_invoke, m_invoke.command, key);
}

runtime::JsonMembers const* CommandCall::repeated_members(std::string_view key) const
{
    auto member = lookup(key);
    if (!member || *member == nullptr)
        return nullptr;
    return runtime::repeats_of(m_invoke.repeated, **member);
}

Result<CommandCall::Input> CommandCall::read_input(ArgSpec const& spec) const
{
    auto const key = spec.key;
    // Every reader's failure reaches the page wrapped with the key and the command.
    auto read = [&]<typename T>(Result<T> result) -> Result<Input> {
        if (!result)
            return runtime::fail(wrap(key, result.error()));
        return Input(std::move(*result));
    };
    switch (spec.kind) {
    case ArgKind::String: {
        auto text = TRY(read(reader::read_string(*TRY(lookup_required(key)))));
        if (!may_name(m_invoke.caller, spec.names, std::get<std::string>(text)))
            return runtime::fail(refusal_text(m_invoke.command));
        return text;
    }
    case ArgKind::Boolean: return read(reader::read_bool(*TRY(lookup_required(key))));
    case ArgKind::Number: return read(reader::read_f64(*TRY(lookup_required(key))));
    case ArgKind::U32: return read(reader::read_u32(*TRY(lookup_required(key))));
    case ArgKind::U64: return read(reader::read_u64(*TRY(lookup_required(key))));
    case ArgKind::OptionalString: {
        auto const* found = TRY(lookup(key));
        if (found == nullptr)
            return Input(std::optional<std::string> {});
        return read(reader::read_optional_string(*found));
    }
    case ArgKind::OptionalU64: {
        auto const* found = TRY(lookup(key));
        if (found == nullptr || found->is_null())
            return Input(std::optional<std::uint64_t> {});
        auto number = TRY(read(reader::read_u64(*found)));
        return Input(std::optional<std::uint64_t>(std::get<std::uint64_t>(number)));
    }
    case ArgKind::Value: return Input(Json(*TRY(lookup_required(key))));
    case ArgKind::OptionalValue: {
        auto const* found = TRY(lookup(key));
        if (found == nullptr || found->is_null())
            return Input(std::optional<Json> {});
        return Input(std::optional<Json>(*found));
    }
    case ArgKind::Strings: return read(reader::read_strings(*TRY(lookup_required(key))));
    case ArgKind::Bytes: {
        auto const& value = *TRY(lookup_required(key));
        if (value.is_binary())
            return Input(std::in_place_type<std::span<std::uint8_t const>>, value.get_binary().data(), value.get_binary().size());
        return read(reader::read_bytes(value));
    }
    case ArgKind::TabConfigRecord:
        return read(tab_config_from_json(*TRY(lookup_required(key)), repeated_members(key)));
    case ArgKind::AppConfigRecord:
        return read(app_config_from_json(*TRY(lookup_required(key)), repeated_members(key)));
    case ArgKind::NavigationActionRecord:
        return read(navigation_action_from_json(*TRY(lookup_required(key)), repeated_members(key)));
    case ArgKind::OptionalPositionRecord: {
        auto const* found = TRY(lookup(key));
        if (found == nullptr || found->is_null())
            return Input(std::optional<runtime::LogicalPosition> {});
        auto position = reader::read_record(*found, position_shape(), repeated_members(key));
        if (!position)
            return runtime::fail(wrap(key, position.error()));
        return Input(std::optional<runtime::LogicalPosition>(*position));
    }
    case ArgKind::WindowManagerState: {
        auto found = m_app.state<WindowManager>();
        if (!found)
            return runtime::fail(state_missing(key));
        return Input(std::move(found));
    }
    case ArgKind::ConfigStateState: {
        auto found = m_app.state<ConfigState>();
        if (!found)
            return runtime::fail(state_missing(key));
        return Input(std::move(found));
    }
    }
    return runtime::fail(fmt::format("command {}: unknown kind of input {}", m_invoke.command, key));
}

Result<> CommandCall::read_inputs() const
{
    m_inputs.clear();
    m_inputs.reserve(m_spec.inputs.size());
    for (auto const& spec : m_spec.inputs)
        m_inputs.push_back(TRY(read_input(spec)));
    return {};
}

} // namespace velk
