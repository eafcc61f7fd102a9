#pragma once
// The payloads of the events through which every window's interface learns of tab changes,
// and the window-title rule. Payloads built as maps have their keys in byte order at every
// level, a nested tab included; tab lists keep each tab's declared field order. Pure
// functions; safe from any thread.

#include "runtime/json.hpp"
#include "window_manager/tab_config.hpp"
#include "window_manager/window_entry.hpp"

#include <optional>
#include <string>

namespace velk {

// "VELK QV - <title>"; without a tab "VELK QV" alone, so that the desktop's window lists
// do not name a page the window no longer shows.
[[nodiscard]] std::string window_title_for(std::optional<std::string> const& tab_title);

// {"tabId": id} for "tab-activated".
[[nodiscard]] runtime::Json tab_activated_payload(std::string const& tab_id);
// {"reason", "split_view": false, "window_id"} for "split-view-disabled".
[[nodiscard]] runtime::Json split_view_disabled_payload(std::string const& window_id, std::string const& reason);
// {"split_view": true, "window_id"} for "split-view-enabled".
[[nodiscard]] runtime::Json split_view_enabled_payload(std::string const& window_id);
// {"tab_id", "title", "window_id"} for "tab-title-updated".
[[nodiscard]] runtime::Json tab_title_updated_payload(std::string const& tab_id, std::string const& title,
    std::string const& window_id);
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

// The left pane followed by the right pane, for "tabs-updated".
[[nodiscard]] runtime::Json window_tabs_payload(WindowEntry const& entry);

} // namespace velk
