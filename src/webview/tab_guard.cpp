/*
 * Decides what becomes of a navigation or a new-window request in a tab's web view: let it go on,
 * stop it, or stop it and relay the address elsewhere. make_tab_callbacks ties these decisions to
 * one web view through a TabPage that its three callbacks share. The page-load callback writes the
 * committed address there and the other two read it, so each request is judged against the
 * document that has committed by then.
 */
#include "webview/tab_guard.hpp"

#include "login_webview/login_navigation.hpp"
#include "shared/web_address.hpp"
#include "navigation/allowed_url.hpp"
#include "navigation/navigation_relays.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::navigation";

std::string const& page_address(TabPage const& page)
{
    return page.committed_url.empty() ? page.opened_url : page.committed_url;
}

template<typename Function>
auto weakly(runtime::App const& app, Function function)
{
    // The application is locked anew for each call. Once it is gone the function is not run and
    // the caller gets a value-initialised result of its return type, or nothing where that is
    // void.
    return [core = std::weak_ptr(app.core()), function = std::move(function)](auto const&... args) {
        auto alive = core.lock();
        if (!alive)
            return decltype(function(std::declval<runtime::App const&>(), args...))();
        return function(runtime::App(std::move(alive)), args...);
    };
}

// Only addresses a browser or mail program is for leave the program; a blank, data or blob
// address of the page has nowhere sensible to go and is only stopped.
bool leaves_for_the_desktop(std::string const& url)
{
    auto parsed = parse_web_address(url);
    if (!parsed)
        return false;
    auto const& scheme = parsed->scheme;
    return scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel";
}

void report(std::string const& tab_id, runtime::Result<> const& relayed)
{
    if (!relayed)
        runtime::log::warn(log_target, "[TabWebview " + tab_id + "] Could not pass a link on: " + relayed.error());
}

} // namespace

runtime::NavigationDecision guard_tab_navigation(runtime::App const& app, std::string const& tab_id, TabPage const& page,
    std::string const& url)
{
    // The sign-in check comes first and only its Cancel is final; another answer is no permission
    // yet and leaves the address to the rules below.
    if (on_tab_navigation(app, tab_id, url) == runtime::NavigationDecision::Cancel)
        return runtime::NavigationDecision::Cancel;
    // An exact match counts only until the first commit. After that, even the opening address must
    // pass the rule against the page now shown.
    if (url == page.opened_url && page.committed_url.empty())
        return runtime::NavigationDecision::Allow;
    if (is_allowed_url(url, page_address(page)))
        return runtime::NavigationDecision::Allow;
    if (!leaves_for_the_desktop(url)) {
        runtime::log::info(log_target, "[TabWebview " + tab_id + "] Navigation stopped: " + truncate_url_for_log(url));
        return runtime::NavigationDecision::Cancel;
    }
    runtime::log::info(log_target,
        "[TabWebview " + tab_id + "] Navigation outside the hosted service sent to the browser: " + truncate_url_for_log(url));
    // A relay that fails is only logged; the navigation is cancelled either way, so the tab keeps
    // its page.
    report(tab_id, emit_open_external_url(app, url));
    return runtime::NavigationDecision::Cancel;
}

void route_new_window(runtime::App const& app, std::string const& tab_id, TabPage const& page, std::string const& url)
{
    // An empty window that a page fills by script has no address to send anywhere.
    if (!leaves_for_the_desktop(url))
        return;
    if (is_allowed_url(url, page_address(page)))
        report(tab_id, emit_open_new_tab(app, url));
    else
        report(tab_id, emit_open_external_url(app, url));
}

TabCallbacks make_tab_callbacks(runtime::App const& app, std::string const& tab_id, std::string const& opened_url,
    std::string committed_url)
{
    // Every callback runs on the main thread, so the shared page needs no lock.
    auto page = std::make_shared<TabPage>(TabPage { opened_url, std::move(committed_url) });
    TabCallbacks callbacks;
    callbacks.on_navigation = weakly(app, [tab_id, page](runtime::App const& alive, std::string const& url) {
        return guard_tab_navigation(alive, tab_id, *page, url);
    });
    callbacks.on_new_window = weakly(app, [tab_id, page](runtime::App const& alive, std::string const& url) {
        route_new_window(alive, tab_id, *page, url);
    });
    callbacks.on_page_load = [page](runtime::PageLoadEvent const& event) {
        // Other load events leave the address alone: a navigation that has not committed must not
        // yet change the page that requests are judged against.
        if (event.kind == runtime::PageLoadKind::Committed)
            page->committed_url = event.url;
    };
    return callbacks;
}

} // namespace velk
