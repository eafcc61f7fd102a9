/*
 * Turns the JSON of a navigation action into a NavigationAction. The shape ties each key to its
 * reader, so the record reader uses read_type for the tag and takes value as text; page_types.cpp
 * writes the TypeScript form from the same shape.
 */
#include "commands/navigation_action.hpp"

#include "runtime/json_reader.hpp"

#include <fmt/format.h>

namespace velk {

using runtime::Json;
using runtime::Result;
using runtime::reader::Field;

namespace {

Result<> read_type(NavigationAction& action, Json const& tag)
{
    if (!tag.is_string())
        return runtime::fail(runtime::reader::invalid_type(tag, "variant identifier"));
    auto const& name = tag.get_ref<std::string const&>();
    // The match is exact, so "URL" fails as an unknown variant and leaves action.type as it was.
    if (name == "url")
        action.type = NavigationAction::Type::Url;
    else if (name == "direction")
        action.type = NavigationAction::Type::Direction;
    else
        return runtime::fail(fmt::format("unknown variant `{}`, expected `url` or `direction`", name));
    return {};
}

// The entries stand in the order of the array form, [type, value].
constexpr Field<NavigationAction> fields[] = {
    { "type", read_type },
    { "value", runtime::reader::into<&NavigationAction::value> },
};

constexpr runtime::reader::RecordShape<NavigationAction> shape {
    "adjacently tagged enum NavigationAction", "adjacently tagged enum NavigationAction", fields
};

} // namespace

runtime::reader::RecordShape<NavigationAction> const& navigation_action_shape()
{
    return shape;
}

Result<NavigationAction> navigation_action_from_json(Json const& value, runtime::JsonMembers const* repeated)
{
    return runtime::reader::read_record(value, shape, repeated);
}

} // namespace velk
