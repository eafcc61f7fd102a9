#include "commands/page_types.hpp"

#include "commands/arg_reader.hpp"
#include "commands/command_table.hpp"
#include "commands/event_types.hpp"
#include "commands/navigation_action.hpp"
#include "config/app_config.hpp"
#include "window_manager/tab_config.hpp"

#include <fmt/format.h>

#include <optional>

namespace velk {

namespace {

// The records that arguments carry, as the pages send them.
constexpr std::string_view tab_config_arg = "TabConfigArg";
constexpr std::string_view app_config_arg = "AppConfigArg";
constexpr std::string_view navigation_action_arg = "NavigationActionArg";
constexpr std::string_view position_arg = "PositionArg";

struct MemberType {
    std::string type;
    bool optional { false };
};

// How a page sends an input of each kind; none for a managed state, which the page does
// not send.
std::optional<MemberType> member_type(ArgKind kind)
{
    switch (kind) {
    case ArgKind::String: return MemberType { "string" };
    case ArgKind::Boolean: return MemberType { "boolean" };
    case ArgKind::Number:
    case ArgKind::U32:
    case ArgKind::U64: return MemberType { "number" };
    case ArgKind::OptionalString: return MemberType { "string | null", true };
    case ArgKind::OptionalU64: return MemberType { "number | null", true };
    case ArgKind::Value: return MemberType { "unknown" };
    case ArgKind::OptionalValue: return MemberType { "unknown", true };
    case ArgKind::Strings: return MemberType { "string[]" };
    case ArgKind::Bytes: return MemberType { "number[] | Uint8Array" };
    case ArgKind::TabConfigRecord: return MemberType { std::string(tab_config_arg) };
    case ArgKind::AppConfigRecord: return MemberType { std::string(app_config_arg) };
    case ArgKind::NavigationActionRecord: return MemberType { std::string(navigation_action_arg) };
    case ArgKind::OptionalPositionRecord: return MemberType { std::string(position_arg) + " | null", true };
    case ArgKind::WindowManagerState:
    case ArgKind::ConfigStateState: return std::nullopt;
    }
    return std::nullopt;
}

std::string command_arguments(CommandSpec const& command)
{
    std::string members;
    for (auto const& input : command.inputs) {
        auto type = member_type(input.kind);
        if (!type)
            continue;
        members += fmt::format("{}{}{}: {}", members.empty() ? "" : "; ", input.key, type->optional ? "?" : "", type->type);
    }
    if (members.empty())
        return "Record<string, never>";
    return "{ " + members + " }";
}

} // namespace

std::string typescript_type(bool accepts_string, bool accepts_boolean, bool accepts_number, bool accepts_null)
{
    std::string type = accepts_string ? "string" : accepts_boolean ? "boolean" : accepts_number ? "number" : "unknown";
    if (accepts_null && type != "unknown")
        type += " | null";
    return type;
}

std::string page_types_declaration()
{
    std::string out = "// Written by the native build from its command table and field tables; do not edit.\n"
                      "// What each command's arguments are, as the native side reads them.\n\n";
    out += "// The settings record as the native side sends it: every key.\n";
    out += typescript_interface("Settings", app_config_shape, RecordForm::AsWritten);
    out += "\n// The records that arguments carry; a key with a fallback may be left out.\n";
    out += typescript_interface(app_config_arg, app_config_shape, RecordForm::AsRead);
    out += typescript_interface(tab_config_arg, tab_config_shape, RecordForm::AsRead);
    out += typescript_interface(navigation_action_arg, navigation_action_shape(), RecordForm::AsRead);
    out += typescript_interface(position_arg, position_shape(), RecordForm::AsRead);
    out += "\n// Every command by name, with the argument object it takes.\nexport interface CommandArgs {\n";
    for (auto const& command : command_table())
        out += fmt::format("  {}: {};\n", command.name, command_arguments(command));
    out += "}\n\nexport type NativeCommandName = keyof CommandArgs;\n";
    return out + native_events_declaration();
}

} // namespace velk
