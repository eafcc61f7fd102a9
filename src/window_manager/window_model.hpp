#pragma once
// The model of the program's windows, panes and tabs: the window table (label to entry)
// and the id of the tab that last had the focus. Every change of the model is one of the
// operations below. Each either makes its whole change and returns the effects that
// announce it, or fails with the reply text and leaves the model as it was. The model
// never calls into the application; WindowManager holds it under its lock and carries the
// effects out once the lock is released. Not thread-safe by itself.

#include "runtime/result.hpp"
#include "window_manager/tab_config.hpp"
#include "window_manager/window_effects.hpp"
#include "window_manager/window_entry.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velk {

using WindowTable = std::map<std::string, WindowEntry>;

class WindowModel {
public:
    // One empty entry, for "main".
    WindowModel();
    // Exactly these entries; tests and callers that start from a known layout.
    explicit WindowModel(WindowTable windows);

    // The entry of `label`, or "Window not found: " + label.
    [[nodiscard]] runtime::Result<WindowEntry*> entry(std::string const& label);
    [[nodiscard]] runtime::Result<WindowEntry const*> entry(std::string const& label) const;
    [[nodiscard]] WindowTable const& windows() const { return m_windows; }

    // An empty entry under a new label; false when the label is taken.
    bool add_window(std::string const& label);
    // Drops the entry and its tabs; false when there was none.
    bool remove_window(std::string const& label);

    [[nodiscard]] std::optional<std::string> const& focused_tab_id() const { return m_focused_tab_id; }
    void set_focused_tab_id(std::optional<std::string> id) { m_focused_tab_id = std::move(id); }

    // The first tab with that id in table order, each window's left pane before its right.
    [[nodiscard]] TabConfig const* find_tab(std::string const& tab_id) const;

    // The tab operations, with the reply texts of the commands of the same names.
    [[nodiscard]] runtime::Result<Effects> open_tab(std::string const& window_id, TabConfig tab);
    [[nodiscard]] runtime::Result<Effects> close_tab(std::string const& window_id, std::string const& tab_id);
    [[nodiscard]] runtime::Result<Effects> close_all_tabs(std::string const& window_id);
    [[nodiscard]] runtime::Result<Effects> set_active_tab(std::string const& window_id, std::string const& tab_id);
    [[nodiscard]] runtime::Result<Effects> update_tab_title(std::string const& tab_id, std::string const& title);
    [[nodiscard]] runtime::Result<Effects> set_tab_current_url(std::string const& window_id, std::string const& tab_id,
        std::string const& url);

    // The moves between panes and windows.
    [[nodiscard]] runtime::Result<Effects> reorder_pane_tabs(std::string const& window_id, std::uint64_t from,
        std::uint64_t to, Pane pane);
    [[nodiscard]] runtime::Result<Effects> move_tab_to_pane(std::string const& window_id, std::string const& tab_id,
        Pane target);
    [[nodiscard]] runtime::Result<Effects> update_tab_pane(std::string const& tab_id, Pane pane);
    // The tab that detach_tab would move, or why it may not: "Cannot detach the only tab in
    // the window", "Window not found: ", "Tab not found: ".
    [[nodiscard]] runtime::Result<TabConfig> detachable_tab(std::string const& window_id, std::string const& tab_id) const;
    // Moves the tab out of its window into the entry of `new_window`, which must exist, as
    // `moved` (its new id, address and flags).
    [[nodiscard]] runtime::Result<Effects> detach_tab(std::string const& window_id, std::string const& tab_id,
        std::string const& new_window, TabConfig moved);
    // Moves `tab` (it keeps its id) from `source` into `target`, which must exist, at
    // `position` of the pane it lands in when that lies before the pane's last index, and
    // closes a detached source window.
    [[nodiscard]] runtime::Result<Effects> attach_tab(std::string const& source, std::string const& target, TabConfig tab,
        std::optional<std::uint64_t> position);

private:
    // Appends the tab to its pane of `entry` as open_tab does; the entry must exist.
    void append_tab(std::string const& window_id, WindowEntry& entry, TabConfig tab, Effects& effects);
    // Repairs the split view after a tab has left a pane of `entry`.
    void settle_window_tabs(std::string const& window_id, WindowEntry& entry, Effects& effects);

    WindowTable m_windows;
    std::optional<std::string> m_focused_tab_id;
};

} // namespace velk
