#include "commands/navigation_action.hpp"

#include "commands/json_reader.hpp"

#include <fmt/format.h>

namespace velk {

using runtime::Json;
using runtime::Result;
namespace reader = json_reader;

namespace {

constexpr char const expected_enum[] = "adjacently tagged enum NavigationAction";

Result<NavigationAction::Type> read_type(Json const& tag)
{
    if (!tag.is_string())
        return runtime::fail(reader::invalid_type(tag, "variant identifier"));
    auto const& name = tag.get_ref<std::string const&>();
    if (name == "url")
        return NavigationAction::Type::Url;
    if (name == "direction")
        return NavigationAction::Type::Direction;
    return runtime::fail(fmt::format("unknown variant `{}`, expected `url` or `direction`", name));
}

} // namespace

Result<NavigationAction> navigation_action_from_json(Json const& value)
{
    if (value.is_array()) {
        if (value.size() < 2)
            return runtime::fail(reader::invalid_length(value.size(), expected_enum));
        NavigationAction action { TRY(read_type(value[0])), TRY(reader::read_string(value[1])) };
        if (value.size() > 2)
            return runtime::fail(reader::invalid_length(value.size(), "fewer elements in array"));
        return action;
    }
    if (!value.is_object())
        return runtime::fail(reader::invalid_type(value, expected_enum));
    auto tag = value.find("type");
    if (tag == value.end())
        return runtime::fail(reader::missing_field("type"));
    auto type = TRY(read_type(*tag));
    auto content = value.find("value");
    if (content == value.end())
        return runtime::fail(reader::missing_field("value"));
    return NavigationAction { type, TRY(reader::read_string(*content)) };
}

} // namespace velk
