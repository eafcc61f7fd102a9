#pragma once
// Payloads of the events that the tab moves send. Object payloads are built as maps, so
// their keys come out in byte order at every level, the nested tab included; tab lists keep
// each tab's declared field order.

#include "runtime/json.hpp"
#include "window_manager/tab_config.hpp"
#include "window_manager/window_manager.hpp"

#include <string>

namespace velk {

// {"split_view": true, "window_id"} for "split-view-enabled".
[[nodiscard]] runtime::Json split_view_enabled_payload(std::string const& window_id);
// {"is_right_pane", "tab", "tab_id", "window_id"} for "tab-moved-to-pane".
[[nodiscard]] runtime::Json tab_moved_to_pane_payload(TabConfig const& tab, std::string const& window_id,
    bool is_right_pane);
// {"newWindowId", "tabId"} for "tab-detached"; `tab_id` is the id the tab had before.
[[nodiscard]] runtime::Json tab_detached_payload(std::string const& new_window_id, std::string const& tab_id);
// {"newWindowId", "oldWindowId", "tabId"} for "tab-window-changed".
[[nodiscard]] runtime::Json tab_window_changed_payload(std::string const& new_window_id,
    std::string const& old_window_id, std::string const& tab_id);
// {"sourceWindowId", "tabId"} for "tab-attached".
[[nodiscard]] runtime::Json tab_attached_payload(std::string const& source_window_id, std::string const& tab_id);

} // namespace velk
