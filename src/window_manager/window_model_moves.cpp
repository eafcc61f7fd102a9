#include "window_manager/window_model.hpp"

#include "window_manager/tab_events.hpp"

#include <algorithm>

// The moves of tabs within a pane, between the two panes of a window and between windows.
// Each checks everything it needs before it changes anything, so that a move that cannot be
// made leaves every tab where it was.

namespace velk {

using runtime::Result;

namespace {

constexpr char const detached_prefix[] = "detached_";

// The pane that the moved tab left gives its active flag to its first tab, which the window
// announces; in the left pane the window title follows it.
void activate_first(std::string const& window_id, std::vector<TabConfig>& tabs, Pane pane, Effects& effects)
{
    auto& first = tabs.front();
    first.active = true;
    effects.push_back(emit_or_log(tab_activated, TabActivated { first.id }, window_id,
        "Failed to emit tab-activated event: "));
    if (pane == Pane::Left)
        effects.push_back(SetTitle { window_id, first.title });
}

} // namespace

Result<Effects> WindowModel::reorder_pane_tabs(std::string const& window_id, std::uint64_t from, std::uint64_t to, Pane pane)
{
    auto* entry = TRY(this->entry(window_id));
    if (pane == Pane::Right && !entry->right_tabs)
        return runtime::fail("Right pane not available");
    auto& tabs = pane_tabs(*entry, pane);
    if (from >= tabs.size() || to >= tabs.size())
        return runtime::fail("Invalid tab indices");

    auto moved = std::move(tabs[from]);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(from));
    moved.is_right_pane = pane == Pane::Right;
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));

    Effects effects;
    effects.push_back(emit_or_fail(std::string(tabs_reordered.name), tabs_to_json(tabs), window_id, "Failed to emit tabs-reordered event: "));
    return effects;
}

Result<Effects> WindowModel::move_tab_to_pane(std::string const& window_id, std::string const& tab_id, Pane target)
{
    auto* entry = TRY(this->entry(window_id));
    auto const found = velk::find_tab(*entry, tab_id);
    if (!found)
        return runtime::fail("Tab not found: " + tab_id);

    Effects effects;
    auto& source = pane_tabs(*entry, found->pane);
    auto tab = std::move(source[found->index]);
    source.erase(source.begin() + static_cast<std::ptrdiff_t>(found->index));
    if (found->pane == target) {
        source.push_back(std::move(tab));
        return effects;
    }

    bool const was_active = tab.active;
    tab.is_right_pane = target == Pane::Right;
    tab.active = true;
    auto& destination = pane_tabs(*entry, target);
    bool const destination_was_empty = destination.empty();
    for (auto& other : destination)
        other.active = false;
    destination.push_back(std::move(tab));
    auto const moved = destination.back();

    if (target == Pane::Right) {
        if (destination_was_empty) {
            entry->split_view = true;
            effects.push_back(emit_quietly(split_view_enabled, SplitViewChange { window_id, true }, window_id));
        }
        if (was_active && !entry->tabs.empty())
            activate_first(window_id, entry->tabs, Pane::Left, effects);
    } else {
        effects.push_back(SetTitle { window_id, moved.title });
        if (was_active && entry->right_tabs && !entry->right_tabs->empty())
            activate_first(window_id, *entry->right_tabs, Pane::Right, effects);
    }

    effects.push_back(emit_or_fail(tab_moved_to_pane, TabMovedToPane { moved, window_id, target == Pane::Right },
        window_id, "Failed to emit tab-moved-to-pane event: "));
    effects.push_back(emit_or_log(tab_activated, TabActivated { tab_id }, window_id,
        "Failed to emit tab-activated event for moved tab: "));
    settle_window_tabs(window_id, *entry, effects);
    return effects;
}

Result<Effects> WindowModel::update_tab_pane(std::string const& tab_id, Pane pane)
{
    for (auto& [label, entry] : m_windows) {
        for (auto& tab : entry.tabs) {
            if (tab.id == tab_id) {
                tab.is_right_pane = pane == Pane::Right;
                return Effects {};
            }
        }
    }
    return runtime::fail("Tab not found: " + tab_id);
}

Result<TabConfig> WindowModel::detachable_tab(std::string const& window_id, std::string const& tab_id) const
{
    auto found = m_windows.find(window_id);
    if (found != m_windows.end() && tab_count(found->second) <= 1)
        return runtime::fail("Cannot detach the only tab in the window");
    auto const* entry = TRY(this->entry(window_id));
    auto position = velk::find_tab(*entry, tab_id);
    if (!position)
        return runtime::fail("Tab not found: " + tab_id);
    auto const& tabs = position->pane == Pane::Left ? entry->tabs : *entry->right_tabs;
    return tabs[position->index];
}

Result<Effects> WindowModel::detach_tab(std::string const& window_id, std::string const& tab_id,
    std::string const& new_window, TabConfig moved)
{
    // Only the check: the tab is taken below, once the target is known.
    (void)TRY(detachable_tab(window_id, tab_id));
    auto* target = TRY(this->entry(new_window));
    auto* entry = TRY(this->entry(window_id));
    auto const position = *velk::find_tab(*entry, tab_id);
    Effects effects;

    // The tab lives on elsewhere, so the focus stays where it was.
    if (auto const* successor = remove_tab(*entry, position).successor) {
        effects.push_back(emit_quietly(tab_activated, TabActivated { successor->id }, window_id));
        if (position.pane == Pane::Left)
            effects.push_back(SetTitle { window_id, successor->title });
    }
    settle_window_tabs(window_id, *entry, effects);
    effects.push_back(KeepWebview { tab_id, new_window, moved.id });

    append_tab(new_window, *target, std::move(moved), effects);
    effects.push_back(emit_or_fail(tab_detached, TabWindowMove { tab_id, new_window }, window_id,
        "Failed to emit tab-detached event: "));
    return effects;
}

Result<Effects> WindowModel::attach_tab(std::string const& source, std::string const& target, TabConfig tab,
    std::optional<std::uint64_t> position)
{
    // The target is checked first: a tab that cannot land anywhere stays in its window.
    (void)TRY(this->entry(target));
    Effects effects;
    if (auto found = m_windows.find(source); found != m_windows.end()) {
        // Neither activation nor settling: the source is usually a detached window that closes.
        if (auto at = velk::find_tab(found->second, tab.id)) {
            auto& tabs = pane_tabs(found->second, at->pane);
            tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(at->index));
        }
    }
    effects.push_back(emit_quietly(tab_window_changed, TabWindowMove { tab.id, target, source }, source));

    auto* entry = TRY(this->entry(target));
    auto const tab_id = tab.id;
    auto const pane = pane_for(tab.is_right_pane.value_or(false));
    // Before the target hears of the tab, and before the source window closes with it.
    effects.push_back(KeepWebview { tab_id, target, tab_id, false });
    append_tab(target, *entry, std::move(tab), effects);

    // The reorder stays in the pane the tab went to, so a drop on the right tab bar never
    // shifts a tab of the left one.
    auto const count = pane == Pane::Left ? entry->tabs.size() : entry->right_tabs->size();
    if (position && count > 0 && *position < count - 1) {
        auto reordered = TRY(reorder_pane_tabs(target, count - 1, *position, pane));
        effects.insert(effects.end(), reordered.begin(), reordered.end());
    }

    if (source.starts_with(detached_prefix))
        effects.push_back(CloseWindow { source });
    effects.push_back(emit_or_fail(tab_attached, TabWindowMove { tab_id, target, source }, target,
        "Failed to emit tab-attached event: "));
    effects.push_back(emit_quietly(std::string(tabs_updated.name), window_tabs_payload(*entry), target));
    return effects;
}

} // namespace velk
