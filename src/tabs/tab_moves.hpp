#pragma once
// Moving tabs without reopening their pages: within a pane, between the two panes of a
// window, out of a window into a new detached window, and from one window into another.
// Every operation takes the window-table lock itself, so none may be called with it held;
// the pane moves do all their work under one hold, the window moves under several. Safe
// from any thread.

#include "runtime/result.hpp"
#include "tabs/tab_manager.hpp"
#include "window_manager/tab_config.hpp"
#include "window_manager/window_manager.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// The pane that a command's `isRightPane` flag names.
[[nodiscard]] constexpr Pane pane_for(bool is_right_pane)
{
    return is_right_pane ? Pane::Right : Pane::Left;
}

// The body of `reorder_tabs`: moves the tab at `from` to `to` (an index of the pane after the
// removal), rewrites its pane flag and emits "tabs-reordered" with the whole pane. Fails
// with "Window not found: ", "Right pane not available" or "Invalid tab indices".
runtime::Result<> reorder_pane_tabs(WindowManager& manager, std::string const& window_id, std::uint64_t from,
    std::uint64_t to, Pane pane);

// Appends the tab to the end of `target` as that pane's only active tab. Into an empty right
// pane this turns split view on ("split-view-enabled"); the pane the tab left hands its
// active flag to its first tab. Emits "tab-moved-to-pane" and "tab-activated", then settles
// the panes. A tab already in `target` only moves to its end, silently.
runtime::Result<> move_tab_to_pane(WindowManager& manager, std::string const& window_id, std::string const& tab_id,
    Pane target);

// Rewrites the pane flag of the first left-pane tab with that id, in place and without an
// event. Right panes are not searched: "Tab not found: " for a right-pane tab.
runtime::Result<> update_tab_pane(WindowManager& manager, std::string const& tab_id, Pane pane);

// Takes the tab out of its window (which must keep at least one tab), closes its web view,
// builds a "detached" window and opens the tab there under a new id, at the address its web
// view last showed. Emits "tab-detached" with the old id and returns the new window's label.
[[nodiscard]] runtime::Result<std::string> detach_tab(WindowManager& manager, std::string const& window_id,
    std::string const& tab_id);

// Moves `tab` (it keeps its id) from `detached_window_id` into `target_window_id`, at
// `position` of the pane it lands in when that lies before the pane's last index, and closes
// the source window when it is a detached one. Emits "tab-window-changed", "tab-attached"
// and "tabs-updated". Earlier steps are not undone when a later one fails.
runtime::Result<> attach_tab(WindowManager& manager, std::string const& detached_window_id,
    std::string const& target_window_id, TabConfig tab, std::optional<std::uint64_t> position);

} // namespace velk
