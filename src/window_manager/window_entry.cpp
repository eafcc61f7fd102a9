/*
 * Finds, counts and removes tabs across the two panes of one window entry, and writes a layout as
 * JSON. A position from find_tab names a pane and an index within it, and remove_tab takes such a
 * position, so the entry must not change between the two calls. Nothing here locks.
 */
#include "window_manager/window_entry.hpp"

#include <algorithm>

namespace velk {

std::optional<TabPosition> find_tab(WindowEntry const& entry, std::string const& tab_id)
{
    auto matches = [&](TabConfig const& tab) { return tab.id == tab_id; };
    auto left = std::find_if(entry.tabs.begin(), entry.tabs.end(), matches);
    // The index counts within its own pane: the first right tab is index 0 of Pane::Right, however
    // many left tabs there are.
    if (left != entry.tabs.end())
        return TabPosition { static_cast<std::size_t>(left - entry.tabs.begin()), Pane::Left };
    if (entry.right_tabs) {
        auto right = std::find_if(entry.right_tabs->begin(), entry.right_tabs->end(), matches);
        if (right != entry.right_tabs->end())
            return TabPosition { static_cast<std::size_t>(right - entry.right_tabs->begin()), Pane::Right };
    }
    return std::nullopt;
}

std::vector<TabConfig>& pane_tabs(WindowEntry& entry, Pane pane)
{
    if (pane == Pane::Left)
        return entry.tabs;
    if (!entry.right_tabs)
        entry.right_tabs.emplace();
    return *entry.right_tabs;
}

std::size_t tab_count(WindowEntry const& entry)
{
    return entry.tabs.size() + (entry.right_tabs ? entry.right_tabs->size() : 0);
}

RemovedTab remove_tab(WindowEntry& entry, TabPosition position)
{
    auto& tabs = pane_tabs(entry, position.pane);
    // The tab is moved out before the erase, which would otherwise destroy it.
    RemovedTab removed { std::move(tabs[position.index]) };
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(position.index));
    if (removed.tab.active && !tabs.empty()) {
        // With A, B, C and active B removed, C is now at index 1 and becomes active. With active C
        // removed, min(2, 1) picks B.
        auto& successor = tabs[std::min(position.index, tabs.size() - 1)];
        successor.active = true;
        removed.successor = &successor;
    }
    return removed;
}

runtime::Json window_layout_to_json(WindowLayout const& layout)
{
    runtime::Json out = runtime::Json::object();
    out["tabs"] = tabs_to_json(layout.tabs);
    out["split_view"] = layout.split_view;
    out["right_tabs"] = layout.right_tabs ? tabs_to_json(*layout.right_tabs) : runtime::Json(nullptr);
    return out;
}

} // namespace velk
