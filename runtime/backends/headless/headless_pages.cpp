/*
 * Plays a top-level navigation against the in-memory records: the callback judges the hops in
 * turn, then the record changes and the host is told.
 */
#include "headless_state.hpp"

namespace runtime {

NavigationDecision navigate_top_frame(HeadlessState& state, std::string const& label, std::vector<std::string> const& hops)
{
    NavigationCallback callback;
    {
        std::lock_guard lock(state.mutex);
        // An empty list is refused here because `hops.back()` below needs at least one hop.
        if (!state.webviews.contains(label) || hops.empty())
            return NavigationDecision::Cancel;
        if (auto it = state.navigation.find(label); it != state.navigation.end())
            callback = it->second;
    }
    for (auto const& hop : hops)
        if (callback && callback(hop) == NavigationDecision::Cancel)
            return NavigationDecision::Cancel;
    auto const& url = hops.back();
    {
        std::lock_guard lock(state.mutex);
        auto it = state.webviews.find(label);
        // The callback ran unlocked and may have closed the web view, hence the second lookup.
        if (it == state.webviews.end())
            return NavigationDecision::Cancel;
        it->second.url = url;
        if (!it->second.document_script.empty())
            it->second.scripts.push_back(it->second.document_script);
        state.changed.notify_all();
    }
    state.host->on_document_committed(label, url);
    state.host->on_dom_ready(label, url);
    return NavigationDecision::Allow;
}

} // namespace runtime
