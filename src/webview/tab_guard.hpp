#pragma once
// The native half of a tab's navigation guard, for what the tab script cannot catch: a
// navigation before the script runs, after one of its sections failed, by redirect or by
// script, and a page's request for a new window. The same address rule as the script: the
// current page's origin, or https below an allowed domain. A top-level navigation elsewhere
// is cancelled and the address goes to the system browser ("open-external-url"); a new
// window opens as a new tab ("open-new-tab") or in the system browser. Before, the sign-in
// hand-over of the token service's authorisation requests has its say.
//
// The callbacks run on the main thread and keep only a weak hold on the application, so the
// web view they belong to does not keep it alive.

#include "runtime/app.hpp"
#include "runtime/types.hpp"

#include <memory>
#include <string>

namespace velk {

// The address a tab's document has; callbacks of one web view share it, on the main thread.
struct TabPage {
    // The address the shell opened the tab at, allowed whatever its origin; the page's
    // origin until a document has committed.
    std::string opened_url;
    std::string committed_url;
};

struct TabCallbacks {
    runtime::NavigationCallback on_navigation;
    runtime::NewWindowCallback on_new_window;
    runtime::PageLoadCallback on_page_load;
};

// `committed_url`: the address of the document the web view holds already, for one that
// moved to another tab id with its page; empty for a new web view.
[[nodiscard]] TabCallbacks make_tab_callbacks(runtime::App const& app, std::string const& tab_id, std::string const& opened_url,
    std::string committed_url = {});

// The decisions themselves, for a given application and page.
[[nodiscard]] runtime::NavigationDecision guard_tab_navigation(runtime::App const& app, std::string const& tab_id,
    TabPage const& page, std::string const& url);
void route_new_window(runtime::App const& app, std::string const& tab_id, TabPage const& page, std::string const& url);

} // namespace velk
