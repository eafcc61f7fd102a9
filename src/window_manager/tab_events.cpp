#include "window_manager/tab_events.hpp"

namespace velk {

using runtime::Json;

std::string window_title_for(std::optional<std::string> const& tab_title)
{
    std::string const product = "VELK QV";
    return tab_title ? product + " - " + *tab_title : product;
}

Json tab_activated_payload(std::string const& tab_id)
{
    return runtime::sorted_keys(Json { { "tabId", tab_id } });
}

Json split_view_disabled_payload(std::string const& window_id, std::string const& reason)
{
    return runtime::sorted_keys(Json { { "window_id", window_id }, { "split_view", false }, { "reason", reason } });
}

Json split_view_enabled_payload(std::string const& window_id)
{
    return runtime::sorted_keys(Json { { "window_id", window_id }, { "split_view", true } });
}

Json tab_title_updated_payload(std::string const& tab_id, std::string const& title, std::string const& window_id)
{
    return runtime::sorted_keys(Json { { "window_id", window_id }, { "tab_id", tab_id }, { "title", title } });
}

Json tab_moved_to_pane_payload(TabConfig const& tab, std::string const& window_id, bool is_right_pane)
{
    return runtime::sorted_keys(Json { { "tab_id", tab.id }, { "window_id", window_id },
        { "is_right_pane", is_right_pane }, { "tab", tab_config_to_json(tab) } });
}

Json tab_detached_payload(std::string const& new_window_id, std::string const& tab_id)
{
    return runtime::sorted_keys(Json { { "tabId", tab_id }, { "newWindowId", new_window_id } });
}

Json tab_window_changed_payload(std::string const& new_window_id, std::string const& old_window_id,
    std::string const& tab_id)
{
    return runtime::sorted_keys(
        Json { { "tabId", tab_id }, { "oldWindowId", old_window_id }, { "newWindowId", new_window_id } });
}

Json tab_attached_payload(std::string const& source_window_id, std::string const& tab_id)
{
    return runtime::sorted_keys(Json { { "tabId", tab_id }, { "sourceWindowId", source_window_id } });
}

Json window_tabs_payload(WindowEntry const& entry)
{
    auto out = tabs_to_json(entry.tabs);
    if (entry.right_tabs) {
        for (auto const& tab : *entry.right_tabs)
            out.push_back(tab_config_to_json(tab));
    }
    return out;
}

} // namespace velk
