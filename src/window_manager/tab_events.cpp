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

} // namespace velk
