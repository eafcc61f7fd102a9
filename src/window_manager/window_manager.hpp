#pragma once
// The managed state through which the native side knows the program's windows: the window
// table (label to the tabs of the window's two panes), the id of the tab that last had the
// focus and the tab-opening lock, each under a lock of its own. One instance per process,
// shared by reference counting. Safe from any thread.
//
// Lock order: the tab-opening lock before the window table; the window table before the
// focused tab id. No method takes a lock while its caller may hold a later one, and the
// window table is never held while a window is built or closed.

#include "runtime/app.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "window_manager/locked.hpp"
#include "window_manager/tab_config.hpp"
#include "window_manager/window_options.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// The tabs of one window. A new entry has an empty left list, a present but empty right
// list and split view off.
struct WindowEntry {
    std::vector<TabConfig> tabs;
    std::optional<std::vector<TabConfig>> right_tabs { std::vector<TabConfig> {} };
    bool split_view { false };
};

using WindowTable = std::map<std::string, WindowEntry>;

// The reply of `get_window_layout`: a copy of one entry.
struct WindowLayout {
    std::vector<TabConfig> tabs;
    bool split_view { false };
    std::optional<std::vector<TabConfig>> right_tabs;
};

// Keys `tabs`, `split_view`, `right_tabs` in that order; `right_tabs` null when absent.
[[nodiscard]] runtime::Json window_layout_to_json(WindowLayout const& layout);

class WindowManager {
public:
    // Seeds the table with an empty entry for "main".
    explicit WindowManager(runtime::App app);

    WindowManager(WindowManager const&) = delete;
    WindowManager& operator=(WindowManager const&) = delete;

    [[nodiscard]] runtime::App const& app_handle() const { return m_app; }

    // The three cells; each guard holds its cell's lock while it lives.
    [[nodiscard]] LockedRef<WindowTable> windows() { return m_windows.lock(); }
    [[nodiscard]] LockedRef<std::optional<std::string>> focused_tab_id() { return m_focused_tab_id.lock(); }
    [[nodiscard]] LockedRef<bool> tab_opening() { return m_tab_opening.lock(); }

    // Adds an empty entry under "<window_type>_<uuid v4>" and builds the window on a thread
    // of its own; returns the label before the window exists. A failed build is only logged.
    [[nodiscard]] std::string create_window(std::string const& window_type, WindowOptions const& options);

    // Sends the close request to the window and then drops its entry. "Window not found: "
    // or "Failed to close window: " leave the table untouched.
    runtime::Result<> close_window(std::string const& label);

    // A copy of the entry; "Window not found: " when the table has none.
    [[nodiscard]] runtime::Result<WindowLayout> get_window_layout(std::string const& window_id);

    // Bring an existing settings or updater window forward, or build a missing one hidden.
    // Called by the commands of the same names and by the window pre-creation thread.
    runtime::Result<> open_settings_window();
    runtime::Result<> open_updater_window();

private:
    runtime::App m_app;
    Locked<WindowTable> m_windows;
    Locked<std::optional<std::string>> m_focused_tab_id;
    Locked<bool> m_tab_opening;
};

} // namespace velk
