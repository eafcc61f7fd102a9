/*
 * Turns tab records into JSON and back through one shared shape, and shortens titles without
 * splitting a UTF-8 character.
 */
#include "window_manager/tab_config.hpp"

namespace velk {

using runtime::Json;
using runtime::Result;

Json tab_config_to_json(TabConfig const& tab)
{
    return runtime::reader::record_to_json(tab, tab_config_shape);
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
    return runtime::reader::read_record(value, tab_config_shape, repeated);
}

std::string cut_tab_title(std::string const& title)
{
    if (title.size() <= max_tab_title_bytes)
        return title;
    // title[end] is the first byte dropped. If a three-byte character starts at 510, `end` steps
    // from 512 to 510 and the whole character goes.
    auto end = max_tab_title_bytes;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
        --end;
    return title.substr(0, end);
}

} // namespace velk
