#include "window_manager/tab_events.hpp"

namespace velk {

using runtime::Json;

bool window_exists(runtime::App const& app, std::string const& label)
{
    return app.get_window(label).has_value();
}

std::string window_title_for(std::string const& tab_title)
{
    return "VELK QV - " + tab_title;
}

Json tab_activated_payload(std::string const& tab_id)
{
    return runtime::sorted_keys(Json { { "tabId", tab_id } });
}

Json split_view_disabled_payload(std::string const& window_id, std::string const& reason)
{
    return runtime::sorted_keys(Json { { "window_id", window_id }, { "split_view", false }, { "reason", reason } });
}

Json tab_title_updated_payload(std::string const& tab_id, std::string const& title, std::string const& window_id)
{
    return runtime::sorted_keys(Json { { "window_id", window_id }, { "tab_id", tab_id }, { "title", title } });
}

runtime::Json window_tabs_payload(WindowEntry const& entry)
{
    auto out = tabs_to_json(entry.tabs);
    if (entry.right_tabs) {
        for (auto const& tab : *entry.right_tabs)
            out.push_back(tab_config_to_json(tab));
    }
    return out;
}

} // namespace velk
