#include "tabs/tab_moves.hpp"

#include "runtime/log.hpp"
#include "tabs/tab_move_events.hpp"
#include "window_manager/tab_events.hpp"
#include "window_manager/tab_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

// The moves between windows. They are sequences of separate steps, each under its own hold
// of the window-table lock, because open_tab, create_window, close_window and
// reorder_pane_tabs take that lock themselves. A failing step does not undo earlier ones.

namespace velk {

using runtime::Result;

namespace {

constexpr char const log_target[] = "app_lib::tabs";
constexpr char const detached_prefix[] = "detached_";

// A tab taken out of its window, and the tab that took its place as the active one.
struct RemovedTab {
    TabConfig tab;
    Pane pane { Pane::Left };
    std::optional<TabConfig> successor;
};

std::size_t tab_count(WindowEntry const& entry)
{
    return entry.tabs.size() + (entry.right_tabs ? entry.right_tabs->size() : 0);
}

// Removes the tab as close_tab does, activating the tab now at its index, but leaves the
// focused tab alone: the tab lives on elsewhere.
Result<RemovedTab> take_out(WindowManager& manager, std::string const& window_id, std::string const& tab_id)
{
    auto table = manager.windows();
    auto found = table->find(window_id);
    if (found == table->end())
        return runtime::fail("Window not found: " + window_id);
    auto const position = TRY(find_tab(found->second, tab_id));

    auto& tabs = pane_tabs(found->second, position.pane);
    RemovedTab removed { std::move(tabs[position.index]), position.pane, std::nullopt };
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(position.index));
    if (removed.tab.active && !tabs.empty()) {
        auto& successor = tabs[std::min(position.index, tabs.size() - 1)];
        successor.active = true;
        removed.successor = successor;
    }
    return removed;
}

// The address the tab shows now: its web view's when that can be read.
std::string live_address(runtime::App const& app, TabConfig const& tab)
{
    if (auto webview = app.get_webview(tab.id)) {
        if (auto url = webview->url())
            return *url;
    }
    return tab.current_url.value_or(tab.url);
}

// "tab_" and the Unix time in milliseconds. Two detaches within one millisecond would
// otherwise share an id, and with it the label of their web views, so a taken id moves on
// to the next millisecond.
std::string new_tab_id(WindowManager& manager)
{
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                   .count();
    auto id = fmt::format("tab_{}", now);
    while (tab_exists(manager, id))
        id = fmt::format("tab_{}", ++now);
    return id;
}

WindowOptions detached_window_options(std::string const& tab_title)
{
    WindowOptions options;
    options.url = "/window";
    options.title = window_title_for(tab_title);
    options.width = 1200;
    options.height = 800;
    options.fullscreen = false;
    return options;
}

// Takes the first tab with that id out of the source window, left pane first, without
// activating another tab or settling the panes: the source is usually a detached window
// that closes next.
void remove_from_source(WindowManager& manager, std::string const& window_id, std::string const& tab_id)
{
    auto table = manager.windows();
    auto found = table->find(window_id);
    if (found == table->end())
        return;
    if (auto position = find_tab(found->second, tab_id)) {
        auto& tabs = pane_tabs(found->second, position->pane);
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(position->index));
    }
}

// Moves the tab just appended to `pane` to `position` when that lies before the pane's last
// index. The reorder stays in the pane the tab went to, so a drop on the right tab bar never
// shifts a tab of the left one.
Result<> place_appended_tab(WindowManager& manager, std::string const& window_id, Pane pane, std::uint64_t position)
{
    std::size_t count = 0;
    {
        auto table = manager.windows();
        auto found = table->find(window_id);
        if (found != table->end()) {
            auto const& entry = found->second;
            count = pane == Pane::Left ? entry.tabs.size() : (entry.right_tabs ? entry.right_tabs->size() : 0);
        }
    }
    if (count == 0)
        return {};
    auto const last = count - 1;
    if (position >= last)
        return {};
    return reorder_pane_tabs(manager, window_id, last, position, pane);
}

} // namespace

Result<std::string> detach_tab(WindowManager& manager, std::string const& window_id, std::string const& tab_id)
{
    auto const& app = manager.app_handle();
    {
        auto table = manager.windows();
        auto found = table->find(window_id);
        if (found != table->end() && tab_count(found->second) <= 1)
            return runtime::fail("Cannot detach the only tab in the window");
    }

    auto removed = TRY(take_out(manager, window_id, tab_id));
    auto const address = live_address(app, removed.tab);

    if (removed.successor && window_exists(app, window_id)) {
        (void)app.emit("tab-activated", tab_activated_payload(removed.successor->id));
        if (removed.pane == Pane::Left)
            update_window_title(app, window_id, removed.successor->title);
    }
    {
        auto table = manager.windows();
        if (auto found = table->find(window_id); found != table->end())
            settle_window_tabs(manager, window_id, found->second);
    }
    if (auto webview = app.get_webview(tab_id))
        (void)webview->close();

    auto label = manager.create_window("detached", detached_window_options(removed.tab.title));

    auto moved = std::move(removed.tab);
    moved.id = new_tab_id(manager);
    moved.url = address;
    moved.current_url = address;
    moved.active = true;
    moved.is_right_pane = false;
    TRY_VOID(open_tab(manager, label, std::move(moved)));

    if (window_exists(app, window_id)) {
        if (auto emitted = app.emit("tab-detached", tab_detached_payload(label, tab_id)); !emitted)
            return runtime::fail("Failed to emit tab-detached event: " + emitted.error());
    }
    return label;
}

Result<> attach_tab(WindowManager& manager, std::string const& detached_window_id, std::string const& target_window_id,
    TabConfig tab, std::optional<std::uint64_t> position)
{
    auto const& app = manager.app_handle();
    if (auto webview = app.get_webview(tab.id)) {
        if (auto url = webview->url()) {
            tab.url = *url;
            tab.current_url = *url;
        } else {
            runtime::log::warn(log_target, fmt::format("Failed to get current URL for tab {}: {}", tab.id, url.error()));
        }
    }

    remove_from_source(manager, detached_window_id, tab.id);
    if (window_exists(app, detached_window_id))
        (void)app.emit("tab-window-changed", tab_window_changed_payload(target_window_id, detached_window_id, tab.id));

    auto const tab_id = tab.id;
    auto const pane = pane_for(tab.is_right_pane.value_or(false));
    TRY_VOID(open_tab(manager, target_window_id, std::move(tab)));
    if (position)
        TRY_VOID(place_appended_tab(manager, target_window_id, pane, *position));

    if (detached_window_id.starts_with(detached_prefix))
        TRY_VOID(manager.close_window(detached_window_id));

    if (window_exists(app, target_window_id)) {
        if (auto emitted = app.emit("tab-attached", tab_attached_payload(detached_window_id, tab_id)); !emitted)
            return runtime::fail("Failed to emit tab-attached event: " + emitted.error());
    }

    auto table = manager.windows();
    auto found = table->find(target_window_id);
    if (found == table->end())
        return runtime::fail("Window not found: " + target_window_id);
    if (window_exists(app, target_window_id))
        (void)app.emit("tabs-updated", window_tabs_payload(found->second));
    return {};
}

} // namespace velk
