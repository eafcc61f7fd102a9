#pragma once
// A tab's web view that moves with its tab into another window, page and all (a torn-off
// tab, a tab dropped back), and waits there, hidden, until that window's page asks for the
// tab's web view. KeptTabWebviews, a managed state, is the one record of which moved web
// view waits for which window. A web view that no page asks for within a minute is closed:
// its window's page never showed the tab, and when it does later the tab loads its page
// afresh. Safe from any thread.

#include "runtime/app.hpp"
#include "runtime/result.hpp"
#include "window_manager/window_manager.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace velk {

class KeptTabWebviews {
public:
    // Records that the web view of `tab_id` waits in `window_label`, replacing an earlier
    // wait of that tab; returns the number of this wait.
    std::uint64_t keep(std::string const& tab_id, std::string const& window_label);
    // True once for a tab whose web view waits in that window: it is then the page's.
    bool take(std::string const& tab_id, std::string const& window_label);
    // True once for a wait that is still on, which then ends.
    bool end(std::string const& tab_id, std::uint64_t wait);
    [[nodiscard]] bool waiting(std::string const& tab_id) const;

private:
    struct Wait {
        std::string window_label;
        std::uint64_t number { 0 };
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Wait> m_waits;
    std::uint64_t m_next { 1 };
};

// Moves the web view of `tab_id` into `window_label` as the web view of `new_tab_id`, hidden,
// to wait there: its label, its navigation guard and its document script follow the new id,
// and so does the tab script in the document it shows, which is neither loaded again nor
// given the script again.
runtime::Result<> keep_tab_webview(runtime::App const& app, std::string const& tab_id, std::string const& window_label,
    std::string const& new_tab_id);

// keep_tab_webview for the window manager's moves of tabs between windows.
[[nodiscard]] WindowManager::WebviewKeeper tab_webview_keeper(runtime::App const& app);

// Whether the web view of `tab_id` waits in `window_label`; when it does, it waits no more.
[[nodiscard]] bool take_kept_tab_webview(runtime::App const& app, std::string const& tab_id,
    std::string const& window_label);

// Whether the web view of `tab_id` came with its page and waits to be taken up.
[[nodiscard]] bool tab_webview_kept(runtime::App const& app, std::string const& tab_id);

} // namespace velk
