#include "window_manager/tab_config.hpp"

#include "runtime/json_reader.hpp"

namespace velk {

using runtime::Json;
using runtime::Result;

namespace {

using runtime::reader::Field;
using runtime::reader::into;
using runtime::reader::keep_default;

constexpr Field<TabConfig> fields[] = {
    { "id", into<&TabConfig::id> },
    { "title", into<&TabConfig::title> },
    { "url", into<&TabConfig::url> },
    { "current_url", into<&TabConfig::current_url>, keep_default<TabConfig> },
    { "active", into<&TabConfig::active> },
    { "window_id", into<&TabConfig::window_id> },
    { "is_right_pane", into<&TabConfig::is_right_pane>, keep_default<TabConfig> },
};

constexpr runtime::reader::RecordShape<TabConfig> shape { "struct TabConfig", "struct TabConfig with 7 elements", fields };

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

Result<TabConfig> tab_config_from_json(Json const& value, runtime::JsonMembers const* repeated)
{
    return runtime::reader::read_record(value, shape, repeated);
}

std::string cut_tab_title(std::string const& title)
{
    if (title.size() <= max_tab_title_bytes)
        return title;
    auto end = max_tab_title_bytes;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
        --end;
    return title.substr(0, end);
}

} // namespace velk
