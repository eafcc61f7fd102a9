#pragma once
// The events through which every window's interface learns of tab changes, with their
// payloads, and the window-title rule. Payloads built as maps have their keys in byte order
// at every level, a nested tab included; tab lists keep each tab's declared field order.
// Pure data and functions; safe from any thread.

#include "runtime/json.hpp"
#include "shared/native_event.hpp"
#include "window_manager/tab_config.hpp"
#include "window_manager/window_entry.hpp"

#include <optional>
#include <string>

namespace velk {

// "VELK QV - <title>"; without a tab "VELK QV" alone, so that the desktop's window lists
// do not name a page the window no longer shows.
[[nodiscard]] std::string window_title_for(std::optional<std::string> const& tab_title);

// The events, each with its payload's record; map payloads have their keys in byte order.
struct TabActivated {
    std::string tab_id;
};
inline constexpr events::Field<TabActivated> tab_activated_fields[] { events::member<&TabActivated::tab_id>("tabId") };
inline constexpr events::Event<TabActivated> tab_activated { "tab-activated", tab_activated_fields, events::KeyOrder::Sorted };

struct SplitViewChange {
    std::string window_id;
    bool split_view { false };
    std::string reason; // why it ended: "left_empty", "right_empty", "all_tabs_closed"
};
inline constexpr events::Field<SplitViewChange> split_view_enabled_fields[] {
    events::member<&SplitViewChange::window_id>("window_id"),
    events::member<&SplitViewChange::split_view>("split_view"),
};
inline constexpr events::Event<SplitViewChange> split_view_enabled { "split-view-enabled", split_view_enabled_fields,
    events::KeyOrder::Sorted };
inline constexpr events::Field<SplitViewChange> split_view_disabled_fields[] {
    events::member<&SplitViewChange::window_id>("window_id"),
    events::member<&SplitViewChange::split_view>("split_view"),
    events::member<&SplitViewChange::reason>("reason"),
};
inline constexpr events::Event<SplitViewChange> split_view_disabled { "split-view-disabled", split_view_disabled_fields,
    events::KeyOrder::Sorted };

struct TabTitleUpdated {
    std::string tab_id;
    std::string title;
    std::string window_id;
};
inline constexpr events::Field<TabTitleUpdated> tab_title_updated_fields[] {
    events::member<&TabTitleUpdated::tab_id>("tab_id"),
    events::member<&TabTitleUpdated::title>("title"),
    events::member<&TabTitleUpdated::window_id>("window_id"),
};
inline constexpr events::Event<TabTitleUpdated> tab_title_updated { "tab-title-updated", tab_title_updated_fields,
    events::KeyOrder::Sorted };

struct TabUrlUpdated {
    std::string tab_id;
    std::string current_url;
};
inline constexpr events::Field<TabUrlUpdated> tab_url_updated_fields[] {
    events::member<&TabUrlUpdated::tab_id>("tabId"),
    events::member<&TabUrlUpdated::current_url>("currentUrl"),
};
inline constexpr events::Event<TabUrlUpdated> tab_url_updated { "tab-url-updated", tab_url_updated_fields,
    events::KeyOrder::Sorted };

struct TabMovedToPane {
    TabConfig tab;
    std::string window_id;
    bool is_right_pane { false };
};
[[nodiscard]] runtime::Json moved_tab_json(TabMovedToPane const& moved);
inline constexpr events::Field<TabMovedToPane> tab_moved_to_pane_fields[] {
    { "tab_id", [](TabMovedToPane const& moved) { return runtime::Json(moved.tab.id); }, "string" },
    events::member<&TabMovedToPane::window_id>("window_id"),
    events::member<&TabMovedToPane::is_right_pane>("is_right_pane"),
    { "tab", moved_tab_json, "TabConfigRecord" },
};
inline constexpr events::Event<TabMovedToPane> tab_moved_to_pane { "tab-moved-to-pane", tab_moved_to_pane_fields,
    events::KeyOrder::Sorted };

// A tab that went to another window: `tab_id` is the id it had before.
struct TabWindowMove {
    std::string tab_id;
    std::string new_window_id;
    std::string old_window_id;
};
inline constexpr events::Field<TabWindowMove> tab_detached_fields[] {
    events::member<&TabWindowMove::tab_id>("tabId"),
    events::member<&TabWindowMove::new_window_id>("newWindowId"),
};
inline constexpr events::Event<TabWindowMove> tab_detached { "tab-detached", tab_detached_fields, events::KeyOrder::Sorted };
inline constexpr events::Field<TabWindowMove> tab_window_changed_fields[] {
    events::member<&TabWindowMove::tab_id>("tabId"),
    events::member<&TabWindowMove::old_window_id>("oldWindowId"),
    events::member<&TabWindowMove::new_window_id>("newWindowId"),
};
inline constexpr events::Event<TabWindowMove> tab_window_changed { "tab-window-changed", tab_window_changed_fields,
    events::KeyOrder::Sorted };
// Sent to the window the tab came back to; `old_window_id` is the window it left.
inline constexpr events::Field<TabWindowMove> tab_attached_fields[] {
    events::member<&TabWindowMove::tab_id>("tabId"),
    events::member<&TabWindowMove::old_window_id>("sourceWindowId"),
};
inline constexpr events::Event<TabWindowMove> tab_attached { "tab-attached", tab_attached_fields, events::KeyOrder::Sorted };

// Tab lists keep each tab's declared field order; "tabs-updated" holds the left pane
// followed by the right pane.
inline constexpr events::PlainEvent tab_opened { "tab-opened", "TabConfigRecord" };
inline constexpr events::PlainEvent tab_closed { "tab-closed", "string" };
inline constexpr events::PlainEvent tabs_reordered { "tabs-reordered", "TabConfigRecord[]" };
inline constexpr events::PlainEvent tabs_updated { "tabs-updated", "TabConfigRecord[]" };

// The left pane followed by the right pane, for "tabs-updated".
[[nodiscard]] runtime::Json window_tabs_payload(WindowEntry const& entry);

} // namespace velk
