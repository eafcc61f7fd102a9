/*
 * Restores a window's split-view state once a tab has left one of its panes, and carries a title
 * reported for a tab into the window table and out to the application. settle_window_tabs judges
 * which pane is empty and edits the entry first, so the payloads sent afterwards describe the
 * settled entry. update_tab_title needs no window label: it searches the table window by window
 * and stops at the first match.
 */
#include "window_manager/tab_rules.hpp"

#include "runtime/log.hpp"
#include "window_manager/tab_events.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velk {

using runtime::Json;
using runtime::Result;

namespace {

constexpr char const log_target[] = "app_lib::window_manager";


// Needs at least one right tab, which settle_window_tabs has checked: front() and the dereferenced
// find_if below rely on it.
void take_right_tabs_left(runtime::App const& app, std::string const& label, WindowEntry& entry)
{
    for (auto& tab : *entry.right_tabs) {
        tab.is_right_pane = false;
        entry.tabs.push_back(std::move(tab));
    }
    entry.right_tabs->clear();
    // An active right tab keeps its flag: with A and B moved and B active, B stays active. The
    // first tab is chosen when none was active.
    if (std::none_of(entry.tabs.begin(), entry.tabs.end(), [](auto const& tab) { return tab.active; }))
        entry.tabs.front().active = true;
    entry.split_view = false;

    auto const& active = *std::find_if(entry.tabs.begin(), entry.tabs.end(), [](auto const& tab) { return tab.active; });
    // The entry is settled even when the window is gone; just the events and the title are
    // skipped.
    if (auto window = app.get_window(label)) {
        (void)app.emit("split-view-disabled", split_view_disabled_payload(label, "left_empty"));
        (void)app.emit("tab-activated", tab_activated_payload(active.id));
        (void)app.emit("tabs-updated", window_tabs_payload(entry));
        (void)window->set_title(window_title_for(active.title));
    }
}

} // namespace

void settle_window_tabs(WindowManager& manager, std::string const& window_label, WindowEntry& entry)
{
    if (!entry.split_view)
        return;
    // A missing right list counts as empty, and with both panes empty the "right_empty" branch
    // below applies.
    bool const right_empty = !entry.right_tabs || entry.right_tabs->empty();
    if (entry.tabs.empty() && !right_empty) {
        take_right_tabs_left(manager.app_handle(), window_label, entry);
        return;
    }
    if (right_empty) {
        entry.split_view = false;
        auto const& app = manager.app_handle();
        if (window_exists(app, window_label))
            (void)app.emit("split-view-disabled", split_view_disabled_payload(window_label, "right_empty"));
    }
}

Result<> update_tab_title(WindowManager& manager, std::string const& tab_id, std::string const& title)
{
    auto const& app = manager.app_handle();
    auto table = manager.windows();
    for (auto& [label, entry] : *table) {
        auto matches = [&](TabConfig const& tab) { return tab.id == tab_id; };
        auto tab = std::find_if(entry.tabs.begin(), entry.tabs.end(), matches);
        if (tab == entry.tabs.end() && entry.right_tabs) {
            tab = std::find_if(entry.right_tabs->begin(), entry.right_tabs->end(), matches);
            if (tab == entry.right_tabs->end())
                continue;
        } else if (tab == entry.tabs.end()) {
            continue;
        }

        tab->title = title;
        // The title is already stored here, so a failed emission returns an error with the new
        // title kept and the window's title untouched.
        if (auto emitted = app.emit("tab-title-updated", tab_title_updated_payload(tab_id, title, label)); !emitted)
            return runtime::fail("Failed to emit tab-title-updated event: " + emitted.error());
        if (auto window = app.get_window(label)) {
            // A refused window title is logged, and the command still succeeds.
            if (auto set = window->set_title(window_title_for(title)); !set)
                runtime::log::error(log_target, fmt::format("Failed to update window title for {}: {}", label, set.error()));
        }
        return {};
    }
    return runtime::fail("Tab not found: " + tab_id);
}

} // namespace velk
