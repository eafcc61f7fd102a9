/*
 * Changes the tab lists of a window's entry and tells the pages about it. Each command holds the
 * window table while it looks up the window, edits the left or right list and emits its events,
 * which are skipped when the window itself does not exist. The active flag is kept per pane, while
 * the focused tab is one value in the manager. The closing commands let go of the table before
 * they call close_window, which takes the same lock.
 */
#include "tabs/tab_manager.hpp"

#include "runtime/log.hpp"
#include "window_manager/tab_events.hpp"
#include "window_manager/tab_rules.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk {

using runtime::Json;
using runtime::Result;

namespace {

constexpr char const log_target[] = "app_lib::tabs";

// A pane that was never made and one that is empty count alike.
bool has_tabs(std::optional<std::vector<TabConfig>> const& pane)
{
    return pane && !pane->empty();
}

Result<> add_tab(WindowManager& manager, std::string const& window_id, TabConfig tab)
{
    auto const& app = manager.app_handle();
    // Fills in what the caller may have left out or set for another window: the current address
    // starts as the tab's own, and the window id is replaced by the one the tab goes to.
    if (!tab.current_url)
        tab.current_url = tab.url;
    tab.window_id = window_id;

    auto table = manager.windows();
    auto found = table->find(window_id);
    if (found == table->end())
        return runtime::fail("Window not found: " + window_id);

    auto const pane = tab.is_right_pane.value_or(false) ? Pane::Right : Pane::Left;
    auto& tabs = pane_tabs(found->second, pane);
    // Only this pane's flags are cleared, so the other pane keeps its active tab. The new tab's
    // own flag stays as the caller set it.
    for (auto& other : tabs)
        other.active = false;
    // Appends a copy, since the title and the event below still read `tab`. If the emit fails, the
    // error is returned with the tab already in the list.
    tabs.push_back(tab);

    if (pane == Pane::Left)
        update_window_title(app, window_id, tab.title);
    if (window_exists(app, window_id)) {
        if (auto emitted = app.emit("tab-opened", tab_config_to_json(tab)); !emitted)
            return runtime::fail("Failed to emit tab-opened event: " + emitted.error());
    }
    return {};
}

// Makes the tab that takes a closed active tab's place active and follows it with the
// focus, the event and, in the left pane, the window title.
void activate_successor(WindowManager& manager, std::string const& window_id, std::vector<TabConfig>& tabs,
    std::size_t former_index, Pane pane)
{
    auto const& app = manager.app_handle();
    // The closed tab is already erased, so its old index now holds its right neighbour. Closing b
    // in [a, b, c] picks c at index 1; closing c gives min(2, 1) = 1 and picks b. The list must
    // not be empty, or size() - 1 would wrap round.
    auto& successor = tabs[std::min(former_index, tabs.size() - 1)];
    successor.active = true;
    *manager.focused_tab_id() = successor.id;
    if (window_exists(app, window_id)) {
        if (auto emitted = app.emit("tab-activated", tab_activated_payload(successor.id)); !emitted)
            runtime::log::error(log_target, "Failed to emit tab-activated event: " + emitted.error());
    }
    if (pane == Pane::Left)
        update_window_title(app, window_id, successor.title);
}

// Runs through the whole list even after a match, because every other tab must lose its flag; a
// pane without the id ends with no active tab. `matched` receives the first match and points into
// the list, so it holds only while the caller keeps the table locked and the list unchanged.
bool set_active_in(std::vector<TabConfig>& tabs, std::string const& tab_id, TabConfig const** matched)
{
    for (auto& tab : tabs) {
        tab.active = tab.id == tab_id;
        if (tab.active && *matched == nullptr)
            *matched = &tab;
    }
    return *matched != nullptr;
}

} // namespace

Result<> open_tab(WindowManager& manager, std::string const& window_id, TabConfig tab)
{
    // Held until the function returns, so the order is the tab-opening lock first and the window
    // table, taken in add_tab, second. Code that needs both must keep that order to avoid a
    // deadlock.
    auto opening = manager.tab_opening();
    *opening = true;
    // The result is kept rather than returned at once so that the flag is also reset when adding
    // the tab fails.
    auto result = add_tab(manager, window_id, std::move(tab));
    // The page script of the new tab is injected by the injection-wait thread once its web
    // view exists; that thread belongs to the tab web-view module and is not started here.
    *opening = false;
    runtime::log::info(log_target, "[TabManager] Tab opening operation completed");
    return result;
}

Result<> close_tab(WindowManager& manager, std::string const& window_id, std::string const& tab_id)
{
    auto const& app = manager.app_handle();
    {
        // The braces end the hold on the table before close_window below; calling it inside them
        // would lock the table twice.
        auto table = manager.windows();
        auto found = table->find(window_id);
        if (found == table->end())
            return runtime::fail("Window not found: " + window_id);
        auto& entry = found->second;
        // An unknown tab returns here, before anything has changed.
        auto position = TRY(find_tab(entry, tab_id));

        auto& tabs = pane_tabs(entry, position.pane);
        // Read before the erase, which destroys the tab.
        bool const was_active = tabs[position.index].active;
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(position.index));

        if (was_active && !tabs.empty()) {
            activate_successor(manager, window_id, tabs, position.index, position.pane);
        } else if (was_active) {
            // The last tab of this pane is gone. The focus is cleared only when the other pane is
            // empty too.
            bool const other_pane_has_tabs = position.pane == Pane::Left ? has_tabs(entry.right_tabs) : !entry.tabs.empty();
            if (!other_pane_has_tabs)
                manager.focused_tab_id()->reset();
        }

        if (window_exists(app, window_id)) {
            if (auto emitted = app.emit("tab-closed", Json(tab_id)); !emitted)
                return runtime::fail("Failed to emit tab-closed event: " + emitted.error());
        }
        settle_window_tabs(manager, window_id, entry);
        // Judged after settle_window_tabs, on the lists as that call leaves them. The main window
        // stays open without tabs; another window closes once both panes are empty.
        if (window_id == "main" || !entry.tabs.empty() || has_tabs(entry.right_tabs))
            return {};
    }
    return manager.close_window(window_id);
}

Result<> close_all_tabs(WindowManager& manager, std::string const& window_id)
{
    auto const& app = manager.app_handle();
    {
        auto table = manager.windows();
        auto found = table->find(window_id);
        if (found == table->end())
            return runtime::fail("Window not found: " + window_id);
        auto& entry = found->second;

        // The ids are gathered before the lists are cleared, as the events that need them go out
        // afterwards, left pane first.
        std::vector<std::string> closed;
        for (auto const& tab : entry.tabs)
            closed.push_back(tab.id);
        if (entry.right_tabs) {
            for (auto const& tab : *entry.right_tabs)
                closed.push_back(tab.id);
        }
        // Saved because the flag is reset on the next line, while the event is due only if the
        // window was split.
        bool const was_split = entry.split_view;
        entry.split_view = false;
        entry.tabs.clear();
        // Leaves an empty right list in place, whether or not there was one before.
        entry.right_tabs.emplace();

        if (window_exists(app, window_id)) {
            for (auto const& id : closed) {
                if (auto emitted = app.emit("tab-closed", Json(id)); !emitted)
                    return runtime::fail("Failed to emit tab-closed event: " + emitted.error());
            }
            if (was_split) {
                auto emitted = app.emit("split-view-disabled", split_view_disabled_payload(window_id, "all_tabs_closed"));
                if (!emitted)
                    runtime::log::error(log_target, "Failed to emit split-view-disabled event: " + emitted.error());
            }
        }
        if (window_id == "main")
            return {};
    }
    return manager.close_window(window_id);
}

// Sets flags and, for a left tab, the window title. It emits no event and does not change the
// focused tab.
Result<> set_active_tab(WindowManager& manager, std::string const& window_id, std::string const& tab_id)
{
    auto table = manager.windows();
    auto found = table->find(window_id);
    if (found == table->end())
        return runtime::fail("Window not found: " + window_id);
    auto& entry = found->second;

    TabConfig const* matched = nullptr;
    if (set_active_in(entry.tabs, tab_id, &matched)) {
        update_window_title(manager.app_handle(), window_id, matched->title);
        return {};
    }
    if (entry.right_tabs && set_active_in(*entry.right_tabs, tab_id, &matched))
        return {};
    return runtime::fail("Tab not found: " + tab_id);
}

// The index counts within the tab's own pane and is valid only until that list changes. Takes no
// lock, so the commands can call it while they hold the table.
Result<TabPosition> find_tab(WindowEntry const& entry, std::string const& tab_id)
{
    auto matches = [&](TabConfig const& tab) { return tab.id == tab_id; };
    auto left = std::find_if(entry.tabs.begin(), entry.tabs.end(), matches);
    if (left != entry.tabs.end())
        return TabPosition { static_cast<std::size_t>(left - entry.tabs.begin()), Pane::Left };
    if (entry.right_tabs) {
        auto right = std::find_if(entry.right_tabs->begin(), entry.right_tabs->end(), matches);
        if (right != entry.right_tabs->end())
            return TabPosition { static_cast<std::size_t>(right - entry.right_tabs->begin()), Pane::Right };
    }
    return runtime::fail("Tab not found: " + tab_id);
}

bool tab_exists(WindowManager& manager, std::string const& tab_id)
{
    auto table = manager.windows();
    return std::any_of(table->begin(), table->end(), [&](auto const& item) { return find_tab(item.second, tab_id).has_value(); });
}

void update_window_title(runtime::App const& app, std::string const& window_label, std::string const& title)
{
    auto window = app.get_window(window_label);
    if (!window)
        return;
    // A title that cannot be set is only logged, so it never makes a tab command fail.
    if (auto set = window->set_title(window_title_for(title)); !set)
        runtime::log::error(log_target, fmt::format("Failed to update window title for {}: {}", window_label, set.error()));
}

// Asking for the right pane can change the entry, so code that must tell a missing right list from
// an empty one has to test `right_tabs` first.
std::vector<TabConfig>& pane_tabs(WindowEntry& entry, Pane pane)
{
    if (pane == Pane::Left)
        return entry.tabs;
    if (!entry.right_tabs)
        entry.right_tabs.emplace();
    return *entry.right_tabs;
}

} // namespace velk
