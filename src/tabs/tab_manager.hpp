#pragma once
// The tab commands over the window table: open, close, close all and activate, and the
// lookups the tab moves share. Each command takes the locks it needs itself; none may be
// called with the window-table lock held, except find_tab, which works on an entry the
// caller has locked.

#include "runtime/app.hpp"
#include "runtime/result.hpp"
#include "window_manager/window_manager.hpp"

#include <cstddef>
#include <string>

namespace velk {

enum class Pane {
    Left,
    Right,
};

struct TabPosition {
    std::size_t index { 0 };
    Pane pane { Pane::Left };
};

// Appends the tab to the left or right pane of the window under the tab-opening lock,
// clearing the other active flags of that pane, and emits "tab-opened".
runtime::Result<> open_tab(WindowManager& manager, std::string const& window_id, TabConfig tab);
runtime::Result<> close_tab(WindowManager& manager, std::string const& window_id, std::string const& tab_id);
runtime::Result<> close_all_tabs(WindowManager& manager, std::string const& window_id);
runtime::Result<> set_active_tab(WindowManager& manager, std::string const& window_id, std::string const& tab_id);

// The first tab with that id, left pane first; "Tab not found: " otherwise.
[[nodiscard]] runtime::Result<TabPosition> find_tab(WindowEntry const& entry, std::string const& tab_id);
// The list of `pane` in an entry the caller has locked; a missing right list is made, as
// every new entry has one.
[[nodiscard]] std::vector<TabConfig>& pane_tabs(WindowEntry& entry, Pane pane);
// Whether any window holds a tab with that id; takes the window-table lock.
[[nodiscard]] bool tab_exists(WindowManager& manager, std::string const& tab_id);
// Sets "VELK QV - <title>" on the window when it exists; a refusal is logged.
void update_window_title(runtime::App const& app, std::string const& window_label, std::string const& title);

} // namespace velk
