#pragma once
// The managed state through which the native side knows the program's windows, and the one
// owner of the window model: the window table (label to the tabs of each window's two
// panes) and the id of the tab that last had the focus. Every operation on windows, panes
// and tabs goes through here: it changes the model under one lock, releases it, and only
// then calls into the application (events, window titles, windows and web views). A move
// either happens whole or leaves every tab where it was. One instance per process, shared
// by reference counting. Safe from any thread.
//
// A window's entry lives as long as the window: create_window adds it before the window is
// built and drops it again when the build fails; close_window and the window's destruction
// drop it.

#include "runtime/app.hpp"
#include "runtime/result.hpp"
#include "window_manager/tab_config.hpp"
#include "window_manager/window_entry.hpp"
#include "window_manager/window_model.hpp"
#include "window_manager/window_options.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct SingletonWindow;

class WindowManager {
public:
    // Whether a path ("/window") names a page of the embedded interface.
    using PageCheck = std::function<bool(std::string_view path)>;

    // Moves the web view labelled `label` into `window` under `new_label`, page and all, for
    // the window's page to take up.
    using WebviewKeeper = std::function<runtime::Result<>(std::string const& label, std::string const& window,
        std::string const& new_label)>;

    WindowManager(runtime::App app, PageCheck is_app_page, WindowModel model = {});

    // How a moved tab keeps its web view. Without a keeper, or when it fails, the tab's new
    // window loads its page afresh: a detached tab's old web view is closed, that of a tab
    // dropped back ends with its window. Set once, before any move.
    void set_webview_keeper(WebviewKeeper keeper);

    WindowManager(WindowManager const&) = delete;
    WindowManager& operator=(WindowManager const&) = delete;

    [[nodiscard]] runtime::App const& app_handle() const { return m_app; }

    // Windows.

    // Builds a window labelled "<window_type>_<uuid v4>" at an application page and returns
    // the label; its entry exists before the window does. The page must be a path with a
    // single leading "/" that names a page of the embedded interface (a query or fragment
    // may follow): a hosted page may send this, and a window of the program carries the
    // bridge. Fails with "Failed to create window: ..." for any other url and with "Failed to
    // create window LABEL: cause" (also logged) when the window cannot be built.
    [[nodiscard]] runtime::Result<std::string> create_window(std::string const& window_type, WindowOptions const& options);
    // Sends the close request to the window and then drops its entry. "Window not found: "
    // and "Failed to close window: " leave the table untouched.
    runtime::Result<> close_window(std::string const& label);
    // The window has gone, however it went: its entry goes with it.
    void window_destroyed(std::string const& label);
    // A copy of the entry; "Window not found: " when the table has none.
    [[nodiscard]] runtime::Result<WindowLayout> get_window_layout(std::string const& window_id) const;
    // Bring an existing settings or updater window forward, or build a missing one hidden.
    runtime::Result<> open_settings_window();
    runtime::Result<> open_updater_window();

    // Tabs.

    // Appends the tab to the left or right pane of the window, clearing the other active
    // flags of that pane, and emits "tab-opened".
    runtime::Result<> open_tab(std::string const& window_id, TabConfig tab);
    runtime::Result<> close_tab(std::string const& window_id, std::string const& tab_id);
    runtime::Result<> close_all_tabs(std::string const& window_id);
    // An id that is not in the window fails with "Tab not found: " and changes nothing.
    runtime::Result<> set_active_tab(std::string const& window_id, std::string const& tab_id);
    runtime::Result<> update_tab_title(std::string const& tab_id, std::string const& title);
    // Records the address a tab's web view shows now and emits "tab-url-updated". The tab
    // must be in that window: "Window not found: ", "Tab not found: ".
    runtime::Result<> set_tab_current_url(std::string const& window_id, std::string const& tab_id, std::string const& url);

    // Moves.

    runtime::Result<> reorder_pane_tabs(std::string const& window_id, std::uint64_t from, std::uint64_t to, Pane pane);
    runtime::Result<> move_tab_to_pane(std::string const& window_id, std::string const& tab_id, Pane target);
    runtime::Result<> update_tab_pane(std::string const& tab_id, Pane pane);
    // Builds a "detached" window and moves the tab there under a new id, at the address its
    // web view last showed; the web view goes along (see set_webview_keeper). Emits "tab-detached" with the old
    // id and returns the new window's label. When the window cannot be built the tab stays.
    // With `released_at` (the screen point where the tab was let go) the window opens with
    // its title bar under that point; without it, centred.
    [[nodiscard]] runtime::Result<std::string> detach_tab(std::string const& window_id, std::string const& tab_id,
        std::optional<runtime::LogicalPosition> released_at = std::nullopt);
    // Moves `tab` (it keeps its id) from `source` into `target` at `position`, its web view
    // along, and closes the source window when it is a detached one. A target that is not in the table fails
    // with "Window not found: " and the tab stays in its window.
    runtime::Result<> attach_tab(std::string const& source, std::string const& target, TabConfig tab,
        std::optional<std::uint64_t> position);

    // Reads, each a copy taken under the lock.

    [[nodiscard]] bool tab_exists(std::string const& tab_id) const;
    // The first tab with that id, in table order, left pane before right.
    [[nodiscard]] std::optional<TabConfig> find_tab(std::string const& tab_id) const;
    // The number of tabs in both panes of the window; none when the table has no entry.
    [[nodiscard]] std::optional<std::size_t> tab_count(std::string const& window_id) const;
    // The ids of every tab of every window, each window's left pane before its right; only
    // the active tabs when `active_only`.
    [[nodiscard]] std::vector<std::string> tab_ids(bool active_only) const;
    // The labels of the windows in the table.
    [[nodiscard]] std::vector<std::string> window_labels() const;
    [[nodiscard]] std::optional<std::string> focused_tab_id() const;
    void set_focused_tab_id(std::optional<std::string> tab_id);

private:
    // Runs `operation` on the model under the lock, then carries out its effects.
    runtime::Result<> change(std::function<runtime::Result<Effects>(WindowModel&)> const& operation);
    // Carries out effects in order; an emission that must end the operation ends it.
    runtime::Result<> apply(Effects const& effects);
    runtime::Result<> open_singleton(SingletonWindow const& kind);
    void keep_webview(KeepWebview const& keep);
    [[nodiscard]] std::string new_tab_id() const;

    runtime::App m_app;
    PageCheck m_is_app_page;
    WebviewKeeper m_keeper; // under m_mutex
    mutable std::mutex m_mutex;
    WindowModel m_model;
};

} // namespace velk
