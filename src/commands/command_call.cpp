#include "commands/command_call.hpp"

#include "commands/json_reader.hpp"
#include "config/config_state.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>

namespace velk {

using runtime::Json;
using runtime::Result;
namespace reader = json_reader;

CommandCall::CommandCall(runtime::App const& app, runtime::Invoke const& invoke)
    : m_app(app)
    , m_invoke(invoke)
{
}

runtime::Window CommandCall::calling_window() const
{
    return runtime::Window(m_app, m_invoke.caller.window_label);
}

std::string CommandCall::wrap(std::string_view key, std::string const& text) const
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, m_invoke.command, text);
}

std::string CommandCall::state_missing(std::string_view parameter) const
{
    return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        parameter, m_invoke.command);
}

Result<Json const*> CommandCall::lookup(std::string_view key) const
{
    auto const* payload = m_invoke.json();
    if (payload == nullptr) {
        return runtime::fail(wrap(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                           m_invoke.command, key)));
    }
    if (!payload->is_object())
        return nullptr;
    auto found = payload->find(key);
    return found == payload->end() ? nullptr : &*found;
}

Result<Json const*> CommandCall::lookup_required(std::string_view key) const
{
    auto const* found = TRY(lookup(key));
    if (found == nullptr)
        return runtime::fail(wrap(key, fmt::format("command {} missing required key {}", m_invoke.command, key)));
    return found;
}

Result<std::string> CommandCall::string(std::string_view key) const
{
    auto text = TRY(wrapped(key, reader::read_string(*TRY(lookup_required(key)))));
    if (!may_name(m_invoke.caller, key, text))
        return runtime::fail(refusal_text(m_invoke.command));
    return text;
}

Result<bool> CommandCall::boolean(std::string_view key) const
{
    return wrapped(key, reader::read_bool(*TRY(lookup_required(key))));
}

Result<double> CommandCall::number(std::string_view key) const
{
    return wrapped(key, reader::read_f64(*TRY(lookup_required(key))));
}

Result<std::uint32_t> CommandCall::u32(std::string_view key) const
{
    return wrapped(key, reader::read_u32(*TRY(lookup_required(key))));
}

Result<std::uint64_t> CommandCall::u64(std::string_view key) const
{
    return wrapped(key, reader::read_u64(*TRY(lookup_required(key))));
}

Result<std::optional<std::string>> CommandCall::optional_string(std::string_view key) const
{
    auto const* found = TRY(lookup(key));
    if (found == nullptr)
        return std::optional<std::string> {};
    return wrapped(key, reader::read_optional_string(*found));
}

Result<std::optional<std::uint64_t>> CommandCall::optional_u64(std::string_view key) const
{
    auto const* found = TRY(lookup(key));
    if (found == nullptr || found->is_null())
        return std::optional<std::uint64_t> {};
    return std::optional<std::uint64_t>(TRY(wrapped(key, reader::read_u64(*found))));
}

Result<Json> CommandCall::value(std::string_view key) const
{
    return *TRY(lookup_required(key));
}

Result<std::optional<Json>> CommandCall::optional_value(std::string_view key) const
{
    auto const* found = TRY(lookup(key));
    if (found == nullptr || found->is_null())
        return std::optional<Json> {};
    return std::optional<Json>(*found);
}

Result<std::vector<std::string>> CommandCall::strings(std::string_view key) const
{
    return wrapped(key, reader::read_strings(*TRY(lookup_required(key))));
}

Result<runtime::Bytes> CommandCall::bytes(std::string_view key) const
{
    return wrapped(key, reader::read_bytes(*TRY(lookup_required(key))));
}

Result<TabConfig> CommandCall::tab_config(std::string_view key) const
{
    return wrapped(key, tab_config_from_json(*TRY(lookup_required(key))));
}

Result<AppConfig> CommandCall::app_config(std::string_view key) const
{
    return wrapped(key, app_config_from_json(*TRY(lookup_required(key))));
}

Result<NavigationAction> CommandCall::navigation_action(std::string_view key) const
{
    return wrapped(key, navigation_action_from_json(*TRY(lookup_required(key))));
}

Result<> CommandCall::read_all(std::span<ArgSpec const> specs) const
{
    for (auto const& spec : specs) {
        switch (spec.kind) {
        case ArgKind::String: (void)TRY(string(spec.key)); break;
        case ArgKind::Boolean: (void)TRY(boolean(spec.key)); break;
        case ArgKind::Number: (void)TRY(number(spec.key)); break;
        case ArgKind::U32: TRY(u32(spec.key)); break;
        case ArgKind::U64: TRY(u64(spec.key)); break;
        case ArgKind::OptionalString: (void)TRY(optional_string(spec.key)); break;
        case ArgKind::OptionalU64: TRY(optional_u64(spec.key)); break;
        case ArgKind::Value: (void)TRY(value(spec.key)); break;
        case ArgKind::OptionalValue: (void)TRY(optional_value(spec.key)); break;
        case ArgKind::Strings: (void)TRY(strings(spec.key)); break;
        case ArgKind::Bytes: (void)TRY(bytes(spec.key)); break;
        case ArgKind::TabConfigRecord: (void)TRY(tab_config(spec.key)); break;
        case ArgKind::AppConfigRecord: (void)TRY(app_config(spec.key)); break;
        case ArgKind::NavigationActionRecord: (void)TRY(navigation_action(spec.key)); break;
        case ArgKind::WindowManagerState: (void)TRY(state<WindowManager>(spec.key)); break;
        case ArgKind::ConfigStateState: (void)TRY(state<ConfigState>(spec.key)); break;
        }
    }
    return {};
}

} // namespace velk
