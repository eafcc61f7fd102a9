/*
 * Carries out the opening, closing, activating, retitling and readdressing of tabs on the window
 * table. An operation looks up its window or tab first and returns a failure before touching
 * anything; after that it edits the entry in place and lists the effects in the order they are to
 * be carried out. Opening, detaching and attaching all put the tab in through append_tab, while
 * closing, detaching and moving between panes finish with settle_window_tabs, which may shift tabs
 * from one pane to the other. Tab positions and tab pointers taken before such an edit must
 * therefore be used before it.
 */
#include "window_manager/window_model.hpp"

#include "window_manager/tab_events.hpp"

#include <algorithm>

namespace velk {

using runtime::Json;
using runtime::Result;

namespace {

constexpr char const window_manager_target[] = "app_lib::window_manager";

// An absent right pane and a present but empty one count the same; both occur, since closing all
// tabs or merging the panes leaves an empty vector behind.
bool has_tabs(std::optional<std::vector<TabConfig>> const& pane)
{
    return pane && !pane->empty();
}

// The result is a pane and an index, good only until a tab is inserted into or erased from that
// pane.
Result<TabPosition> position_of(WindowEntry const& entry, std::string const& tab_id)
{
    auto found = velk::find_tab(entry, tab_id);
    if (!found)
        return runtime::fail("Tab not found: " + tab_id);
    return *found;
}

// Sets every flag of `tabs` to whether the tab has that id; the first match, or null.
TabConfig const* activate_in(std::vector<TabConfig>& tabs, std::string const& tab_id)
{
    TabConfig const* matched = nullptr;
    for (auto& tab : tabs) {
        tab.active = tab.id == tab_id;
        // Should two tabs share the id, both are flagged, but the first one is returned.
        if (tab.active && matched == nullptr)
            matched = &tab;
    }
    return matched;
}

} // namespace

WindowModel::WindowModel()
    : m_windows { { "main", WindowEntry {} } }
{
}

WindowModel::WindowModel(WindowTable windows)
    : m_windows(std::move(windows))
{
}

// The pointer leads into a std::map node, so adding or removing other windows leaves it valid; it
// dies with its own entry. detach_tab relies on this when it holds two entries at once.
Result<WindowEntry*> WindowModel::entry(std::string const& label)
{
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return runtime::fail("Window not found: " + label);
    return &found->second;
}

Result<WindowEntry const*> WindowModel::entry(std::string const& label) const
{
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return runtime::fail("Window not found: " + label);
    return &found->second;
}

// A taken label keeps its existing entry and tabs, because emplace does not overwrite.
bool WindowModel::add_window(std::string const& label)
{
    return m_windows.emplace(label, WindowEntry {}).second;
}

bool WindowModel::remove_window(std::string const& label)
{
    return m_windows.erase(label) > 0;
}

// The result points into the table, so a caller must finish with it, or copy the tab, before the
// model changes or the lock is released.
TabConfig const* WindowModel::find_tab(std::string const& tab_id) const
{
    for (auto const& [label, entry] : m_windows) {
        if (auto position = velk::find_tab(entry, tab_id)) {
            auto const& tabs = position->pane == Pane::Left ? entry.tabs : *entry.right_tabs;
            return &tabs[position->index];
        }
    }
    return nullptr;
}

// The tab's own active flag is stored as given; only the other tabs of the pane are cleared. A tab
// without a pane flag goes to the left pane.
void WindowModel::append_tab(std::string const& window_id, WindowEntry& entry, TabConfig tab, Effects& effects)
{
    if (!tab.current_url)
        tab.current_url = tab.url;
    tab.window_id = window_id;
    auto const pane = pane_for(tab.is_right_pane.value_or(false));
    auto& tabs = pane_tabs(entry, pane);
    for (auto& other : tabs)
        other.active = false;
    // Copied rather than moved, because the title and the event payload below still read it.
    tabs.push_back(tab);
    if (pane == Pane::Left)
        effects.push_back(SetTitle { window_id, tab.title });
    effects.push_back(emit_or_fail(std::string(tab_opened.name), tab_config_to_json(tab), window_id, "Failed to emit tab-opened event: "));
}

Result<Effects> WindowModel::open_tab(std::string const& window_id, TabConfig tab)
{
    auto* entry = TRY(this->entry(window_id));
    Effects effects;
    append_tab(window_id, *entry, std::move(tab), effects);
    return effects;
}

Result<Effects> WindowModel::close_tab(std::string const& window_id, std::string const& tab_id)
{
    auto* entry = TRY(this->entry(window_id));
    auto const position = TRY(position_of(*entry, tab_id));
    Effects effects;

    // The successor points into the pane itself, so it is read here, before settle_window_tabs can
    // move the tabs.
    auto const removed = remove_tab(*entry, position);
    if (auto const* successor = removed.successor) {
        // The tab now at the closed one's place takes over, and with it the focus.
        m_focused_tab_id = successor->id;
        effects.push_back(emit_or_log(tab_activated, TabActivated { successor->id }, window_id,
            "Failed to emit tab-activated event: "));
        if (position.pane == Pane::Left)
            effects.push_back(SetTitle { window_id, successor->title });
    } else if (removed.tab.active) {
        // The focus id is cleared only if the other pane has no tabs.
        bool const other_pane_has_tabs = position.pane == Pane::Left ? has_tabs(entry->right_tabs) : !entry->tabs.empty();
        if (!other_pane_has_tabs)
            m_focused_tab_id.reset();
    }

    effects.push_back(emit_or_fail(std::string(tab_closed.name), Json(tab_id), window_id, "Failed to emit tab-closed event: "));
    settle_window_tabs(window_id, *entry, effects);
    if (entry->tabs.empty() && !has_tabs(entry->right_tabs)) {
        // The main window stays open without tabs and only gives up its tab title; another window
        // closes with its last tab.
        if (window_id == "main")
            effects.push_back(SetTitle { window_id, std::nullopt });
        else
            effects.push_back(CloseWindow { window_id });
    }
    return effects;
}

Result<Effects> WindowModel::close_all_tabs(std::string const& window_id)
{
    auto* entry = TRY(this->entry(window_id));
    Effects effects;
    // The ids go into the payloads before the panes are cleared below, left pane first.
    for (auto const& tab : entry->tabs)
        effects.push_back(emit_or_fail(std::string(tab_closed.name), Json(tab.id), window_id, "Failed to emit tab-closed event: "));
    if (entry->right_tabs) {
        for (auto const& tab : *entry->right_tabs)
            effects.push_back(emit_or_fail(std::string(tab_closed.name), Json(tab.id), window_id, "Failed to emit tab-closed event: "));
    }
    if (entry->split_view) {
        effects.push_back(emit_or_log(split_view_disabled, SplitViewChange { window_id, false, "all_tabs_closed" },
            window_id, "Failed to emit split-view-disabled event: "));
    }
    entry->split_view = false;
    entry->tabs.clear();
    // Leaves an engaged, empty right pane even where there was none before.
    entry->right_tabs.emplace();
    if (window_id == "main")
        effects.push_back(SetTitle { window_id, std::nullopt });
    else
        effects.push_back(CloseWindow { window_id });
    return effects;
}

Result<Effects> WindowModel::set_active_tab(std::string const& window_id, std::string const& tab_id)
{
    auto* entry = TRY(this->entry(window_id));
    // An id that is no longer there changes nothing: the panes keep their active tabs.
    auto const position = TRY(position_of(*entry, tab_id));
    Effects effects;
    auto const* matched = activate_in(entry->tabs, tab_id);
    // A left position means the id was found in entry->tabs, so matched cannot be null in this
    // branch.
    if (position.pane == Pane::Left) {
        effects.push_back(SetTitle { window_id, matched->title });
        return effects;
    }
    activate_in(*entry->right_tabs, tab_id);
    return effects;
}

Result<Effects> WindowModel::update_tab_title(std::string const& tab_id, std::string const& reported)
{
    // Cut once, so that the stored title, the event and the window title all carry the same text.
    auto const title = cut_tab_title(reported);
    for (auto& [label, entry] : m_windows) {
        auto position = velk::find_tab(entry, tab_id);
        if (!position)
            continue;
        pane_tabs(entry, position->pane)[position->index].title = title;
        Effects effects;
        effects.push_back(Emit { std::string(tab_title_updated.name), events::payload_of(tab_title_updated, TabTitleUpdated { tab_id, title, label }), std::nullopt,
            OnFailure::EndWithError, "Failed to emit tab-title-updated event: " });
        effects.push_back(SetTitle { label, title, window_manager_target });
        return effects;
    }
    return runtime::fail("Tab not found: " + tab_id);
}

Result<Effects> WindowModel::set_tab_current_url(std::string const& window_id, std::string const& tab_id,
    std::string const& url)
{
    auto* entry = TRY(this->entry(window_id));
    auto position = velk::find_tab(*entry, tab_id);
    if (!position)
        return runtime::fail("Tab not found: " + tab_id);
    pane_tabs(*entry, position->pane)[position->index].current_url = url;
    Effects effects;
    effects.push_back(Emit { std::string(tab_url_updated.name), events::payload_of(tab_url_updated, TabUrlUpdated { tab_id, url }),
        std::nullopt, OnFailure::EndWithError,
        "Failed to emit tab-url-updated event: ", "app_lib::navigation" });
    return effects;
}

void WindowModel::settle_window_tabs(std::string const& window_id, WindowEntry& entry, Effects& effects)
{
    // Without a split view nothing is repaired, whichever pane is empty.
    if (!entry.split_view)
        return;
    bool const right_empty = !has_tabs(entry.right_tabs);
    // The left pane may not stay empty beside a filled right one. With left [] and right [A, B
    // active], the tabs become left [A, B active] and right [], the split ends with "left_empty",
    // and the window takes B's title.
    if (entry.tabs.empty() && !right_empty) {
        for (auto& tab : *entry.right_tabs) {
            tab.is_right_pane = false;
            entry.tabs.push_back(std::move(tab));
        }
        // Moving the tabs out leaves hollow elements behind, which has to be cleared so that the
        // right pane counts as empty.
        entry.right_tabs->clear();
        // Guarantees one active tab, without which the find_if below would yield end() and be
        // dereferenced.
        if (std::none_of(entry.tabs.begin(), entry.tabs.end(), [](auto const& tab) { return tab.active; }))
            entry.tabs.front().active = true;
        entry.split_view = false;
        auto const& active = *std::find_if(entry.tabs.begin(), entry.tabs.end(), [](auto const& tab) { return tab.active; });
        effects.push_back(emit_quietly(split_view_disabled, SplitViewChange { window_id, false, "left_empty" }, window_id));
        effects.push_back(emit_quietly(tab_activated, TabActivated { active.id }, window_id));
        effects.push_back(emit_quietly(std::string(tabs_updated.name), window_tabs_payload(entry), window_id));
        effects.push_back(SetTitle { window_id, active.title, window_manager_target, false });
        return;
    }
    // Also reached when both panes are empty, so closing the last tab of a split window reports
    // "right_empty".
    if (right_empty) {
        entry.split_view = false;
        effects.push_back(emit_quietly(split_view_disabled, SplitViewChange { window_id, false, "right_empty" }, window_id));
    }
}

} // namespace velk
