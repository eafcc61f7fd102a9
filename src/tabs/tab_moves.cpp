/*
 * Takes a tab out of one list of a window's entry and puts it back at another index or in the
 * other pane, keeping its pane flag in step with the list it lands in. Lookups and index checks
 * come before the first change, so a bad id or index leaves the lists as they were. A move across
 * panes then repairs what the tab left behind: the active flag, the split state and the title.
 * Events follow the change they report, so a failed emit does not undo the move.
 */
#include "tabs/tab_moves.hpp"

#include "runtime/log.hpp"
#include "tabs/tab_move_events.hpp"
#include "window_manager/tab_events.hpp"
#include "window_manager/tab_rules.hpp"

#include <cstddef>

// The moves within one window. Each does all its work, events and titles included, under a
// single hold of the window-table lock, so no other command sees a pane half moved.

namespace velk {

using runtime::Result;

namespace {

constexpr char const log_target[] = "app_lib::tabs";

// The pane that the moved tab left gives its active flag to its first tab, which the window
// announces; in the left pane the window title follows it.
void activate_first(runtime::App const& app, std::string const& window_id, std::vector<TabConfig>& tabs, Pane pane,
    bool window_shown)
{
    // The list must not be empty; both callers check that. No other flag is cleared, since the tab
    // that was active has just left this list. The focused tab is not changed.
    auto& first = tabs.front();
    first.active = true;
    if (window_shown) {
        if (auto emitted = app.emit("tab-activated", tab_activated_payload(first.id)); !emitted)
            runtime::log::error(log_target, "Failed to emit tab-activated event: " + emitted.error());
    }
    if (pane == Pane::Left)
        update_window_title(app, window_id, first.title);
}

} // namespace

Result<> reorder_pane_tabs(WindowManager& manager, std::string const& window_id, std::uint64_t from, std::uint64_t to,
    Pane pane)
{
    auto const& app = manager.app_handle();
    auto table = manager.windows();
    auto found = table->find(window_id);
    if (found == table->end())
        return runtime::fail("Window not found: " + window_id);
    auto& entry = found->second;
    // Has to come before pane_tabs, which would create the missing list and turn this error into
    // "Invalid tab indices".
    if (pane == Pane::Right && !entry.right_tabs)
        return runtime::fail("Right pane not available");

    auto& tabs = pane_tabs(entry, pane);
    // Also refuses every index on an empty list.
    if (from >= tabs.size() || to >= tabs.size())
        return runtime::fail("Invalid tab indices");

    // `to` is the index the tab has in the end. Moving 0 to 2 in [a, b, c, d] leaves [b, c, d]
    // after the erase and gives [b, c, a, d]. The highest `to` equals the shortened list's size,
    // which inserts at its end.
    auto moved = std::move(tabs[from]);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(from));
    moved.is_right_pane = pane == Pane::Right;
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));

    if (window_exists(app, window_id)) {
        if (auto emitted = app.emit("tabs-reordered", tabs_to_json(tabs)); !emitted)
            return runtime::fail("Failed to emit tabs-reordered event: " + emitted.error());
    }
    return {};
}

Result<> move_tab_to_pane(WindowManager& manager, std::string const& window_id, std::string const& tab_id, Pane target)
{
    auto const& app = manager.app_handle();
    auto table = manager.windows();
    auto found = table->find(window_id);
    if (found == table->end())
        return runtime::fail("Window not found: " + window_id);
    auto& entry = found->second;
    auto const position = TRY(find_tab(entry, tab_id));

    auto& source = pane_tabs(entry, position.pane);
    auto tab = std::move(source[position.index]);
    source.erase(source.begin() + static_cast<std::ptrdiff_t>(position.index));
    // Within the same pane the tab goes to the end, so moving a in [a, b, c] gives [b, c, a].
    // Flags stay as they are and no event is sent.
    if (position.pane == target) {
        source.push_back(std::move(tab));
        return {};
    }

    // Saved before the flag is overwritten below; it decides whether the source pane needs a new
    // active tab.
    bool const was_active = tab.active;
    tab.is_right_pane = target == Pane::Right;
    tab.active = true;
    auto& destination = pane_tabs(entry, target);
    // Must be read before the append, as it tells whether this move opens the split.
    bool const destination_was_empty = destination.empty();
    for (auto& other : destination)
        other.active = false;
    destination.push_back(std::move(tab));
    // Refers into the destination list, so nothing may add to or remove from that list until the
    // last use of `moved` below.
    auto const& moved = destination.back();

    bool const window_shown = window_exists(app, window_id);
    if (target == Pane::Right) {
        if (destination_was_empty) {
            entry.split_view = true;
            if (window_shown)
                (void)app.emit("split-view-enabled", split_view_enabled_payload(window_id));
        }
        // If the moved tab was not active, the left pane keeps the active tab it had, and its
        // title with it.
        if (was_active && !entry.tabs.empty())
            activate_first(app, window_id, entry.tabs, Pane::Left, window_shown);
    } else {
        // A tab arriving on the left becomes that pane's active tab, so the title follows it even
        // when the right pane also gets a new active tab.
        update_window_title(app, window_id, moved.title);
        if (was_active && entry.right_tabs && !entry.right_tabs->empty())
            activate_first(app, window_id, *entry.right_tabs, Pane::Right, window_shown);
    }

    if (window_shown) {
        auto payload = tab_moved_to_pane_payload(moved, window_id, target == Pane::Right);
        if (auto emitted = app.emit("tab-moved-to-pane", std::move(payload)); !emitted)
            return runtime::fail("Failed to emit tab-moved-to-pane event: " + emitted.error());
        // Sent after the event activate_first may have sent for the source pane, so the last
        // "tab-activated" names the moved tab.
        if (auto emitted = app.emit("tab-activated", tab_activated_payload(tab_id)); !emitted)
            runtime::log::error(log_target, "Failed to emit tab-activated event for moved tab: " + emitted.error());
    }
    // Comes last because `moved` must not be used once the lists may have been rearranged.
    settle_window_tabs(manager, window_id, entry);
    return {};
}

// Rewrites only the flag: the tab stays in its list and no event is sent. The search covers the
// left list of every window and stops at the first match.
Result<> update_tab_pane(WindowManager& manager, std::string const& tab_id, Pane pane)
{
    auto table = manager.windows();
    for (auto& item : *table) {
        for (auto& tab : item.second.tabs) {
            if (tab.id == tab_id) {
                tab.is_right_pane = pane == Pane::Right;
                return {};
            }
        }
    }
    return runtime::fail("Tab not found: " + tab_id);
}

} // namespace velk
