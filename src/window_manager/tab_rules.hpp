#pragma once
// Rules of the window table that the tab commands and the tab moves share: settling the
// panes after a tab has left one, and a tab's title reported by its page.

#include "runtime/result.hpp"
#include "window_manager/window_manager.hpp"

#include <string>

namespace velk {

// Repairs the split view of `entry` after a tab has left one of its panes: a split window
// whose left pane emptied takes the right tabs into the left pane ("left_empty"); one whose
// right pane emptied leaves split view ("right_empty"). Failed emissions and a refused
// title are ignored. The caller holds the window-table lock.
void settle_window_tabs(WindowManager& manager, std::string const& window_label, WindowEntry& entry);

// The body of `update_tab_title`: stores the title in the first tab with that id, emits
// "tab-title-updated" and sets the holding window's title, whichever pane the tab is in.
runtime::Result<> update_tab_title(WindowManager& manager, std::string const& tab_id, std::string const& title);

} // namespace velk
