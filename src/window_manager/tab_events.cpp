/*
 * Builds window titles and tab payloads for the events, leaving each tab's JSON to
 * tab_config_to_json.
 */
#include "window_manager/tab_events.hpp"

namespace velk {

using runtime::Json;

std::string window_title_for(std::optional<std::string> const& tab_title)
{
    std::string const product = "VELK QV";
    return tab_title ? product + " - " + *tab_title : product;
}

Json moved_tab_json(TabMovedToPane const& moved)
{
    return tab_config_to_json(moved.tab);
}

Json window_tabs_payload(WindowEntry const& entry)
{
    auto out = tabs_to_json(entry.tabs);
    // Without a right list the payload is the left pane's tabs alone.
    if (entry.right_tabs) {
        for (auto const& tab : *entry.right_tabs)
            out.push_back(tab_config_to_json(tab));
    }
    return out;
}

} // namespace velk
