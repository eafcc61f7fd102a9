#include "window_manager/tab_config.hpp"

#include "commands/json_reader.hpp"

#include <array>
#include <string_view>

namespace velk {

using runtime::Json;
using runtime::Result;
namespace reader = json_reader;

namespace {

constexpr std::size_t field_count = 7;
constexpr std::array<std::string_view, field_count> field_names {
    "id", "title", "url", "current_url", "active", "window_id", "is_right_pane"
};

// Reads field `index` of the record into `tab`.
Result<> read_field(TabConfig& tab, std::size_t index, Json const& value)
{
    switch (index) {
    case 0: tab.id = TRY(reader::read_string(value)); break;
    case 1: tab.title = TRY(reader::read_string(value)); break;
    case 2: tab.url = TRY(reader::read_string(value)); break;
    case 3: tab.current_url = TRY(reader::read_optional_string(value)); break;
    case 4: tab.active = TRY(reader::read_bool(value)); break;
    case 5: tab.window_id = TRY(reader::read_string(value)); break;
    case 6: tab.is_right_pane = TRY(reader::read_optional_bool(value)); break;
    }
    return {};
}

bool is_optional_field(std::size_t index)
{
    return index == 3 || index == 6;
}

// Fields are read in the object's own key order, so the first faulty one in the payload is
// reported; missing required fields are reported afterwards, in declaration order.
Result<TabConfig> read_object(Json const& object)
{
    TabConfig tab;
    std::array<bool, field_count> seen {};
    for (auto const& [key, value] : object.items()) {
        for (std::size_t index = 0; index < field_count; ++index) {
            if (key != field_names[index])
                continue;
            TRY_VOID(read_field(tab, index, value));
            seen[index] = true;
        }
    }
    for (std::size_t index = 0; index < field_count; ++index) {
        if (!seen[index] && !is_optional_field(index))
            return runtime::fail(reader::missing_field(field_names[index]));
    }
    return tab;
}

Result<TabConfig> read_array(Json const& array)
{
    TabConfig tab;
    for (std::size_t index = 0; index < field_count; ++index) {
        if (index >= array.size())
            return runtime::fail(reader::invalid_length(index, "struct TabConfig with 7 elements"));
        TRY_VOID(read_field(tab, index, array[index]));
    }
    if (array.size() > field_count)
        return runtime::fail(reader::invalid_length(array.size(), "fewer elements in array"));
    return tab;
}

} // namespace

Json tab_config_to_json(TabConfig const& tab)
{
    Json out = Json::object();
    out["id"] = tab.id;
    out["title"] = tab.title;
    out["url"] = tab.url;
    out["current_url"] = tab.current_url ? Json(*tab.current_url) : Json(nullptr);
    out["active"] = tab.active;
    out["window_id"] = tab.window_id;
    out["is_right_pane"] = tab.is_right_pane ? Json(*tab.is_right_pane) : Json(nullptr);
    return out;
}

Json tabs_to_json(std::vector<TabConfig> const& tabs)
{
    Json out = Json::array();
    for (auto const& tab : tabs)
        out.push_back(tab_config_to_json(tab));
    return out;
}

Result<TabConfig> tab_config_from_json(Json const& value)
{
    if (value.is_object())
        return read_object(value);
    if (value.is_array())
        return read_array(value);
    return runtime::fail(reader::invalid_type(value, "struct TabConfig"));
}

} // namespace velk
