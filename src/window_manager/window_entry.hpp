#pragma once
// One window's entry in the window table: the tabs of its two panes and whether it shows
// both, and the copy of an entry that `get_window_layout` replies. Plain values.

#include "runtime/json.hpp"
#include "window_manager/tab_config.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace velk {

enum class Pane {
    Left,
    Right,
};

// The pane that a command's `isRightPane` flag names.
[[nodiscard]] constexpr Pane pane_for(bool is_right_pane)
{
    return is_right_pane ? Pane::Right : Pane::Left;
}

struct TabPosition {
    std::size_t index { 0 };
    Pane pane { Pane::Left };
};

// A new entry has an empty left list, a present but empty right list and split view off.
struct WindowEntry {
    std::vector<TabConfig> tabs;
    std::optional<std::vector<TabConfig>> right_tabs { std::vector<TabConfig> {} };
    bool split_view { false };

    bool operator==(WindowEntry const&) const = default;
};

// The first tab with that id, left pane first.
[[nodiscard]] std::optional<TabPosition> find_tab(WindowEntry const& entry, std::string const& tab_id);
// The list of `pane`; a missing right list is made, as every new entry has one.
[[nodiscard]] std::vector<TabConfig>& pane_tabs(WindowEntry& entry, Pane pane);
[[nodiscard]] std::size_t tab_count(WindowEntry const& entry);

// Removes the tab at `position`. When it was active, the tab now at its index in the same
// pane (or the pane's new last tab) becomes active; that successor is given, valid until
// the entry changes again.
struct RemovedTab {
    TabConfig tab;
    TabConfig const* successor { nullptr };
};
RemovedTab remove_tab(WindowEntry& entry, TabPosition position);

// The reply of `get_window_layout`: a copy of one entry.
struct WindowLayout {
    std::vector<TabConfig> tabs;
    bool split_view { false };
    std::optional<std::vector<TabConfig>> right_tabs;
};

// Keys `tabs`, `split_view`, `right_tabs` in that order; `right_tabs` null when absent.
[[nodiscard]] runtime::Json window_layout_to_json(WindowLayout const& layout);

} // namespace velk
