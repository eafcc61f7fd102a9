/*
 * Passes addresses from hosted pages on to the interface as application events and answers its
 * questions about a tab's address. The two open requests share one relay that insists on the main
 * window, while the sign-in check reports its result even without it. Failures come back as text
 * for the caller.
 */
#include "navigation/navigation_relays.hpp"

#include "navigation/deep_link_text.hpp"
#include "window_manager/window_manager.hpp"

#include "velk/build_settings.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::navigation";

runtime::Result<> relay_to_main(runtime::App const& app, events::PlainEvent const& event, std::string const& url)
{
    // Tested first, so that a request nobody in the main window can act on becomes an error and no
    // event is sent.
    if (!app.get_window("main"))
        return runtime::fail("Main window not found");
    if (auto emitted = app.emit(std::string(event.name), url); !emitted)
        return runtime::fail("Failed to emit event: " + emitted.error());
    return {};
}

void erase_all(std::string& text, std::string_view what)
{
    // The search resumes at the same index, because erasing moves the following text down to it.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

} // namespace

runtime::Result<> emit_open_new_tab(runtime::App const& app, std::string const& url)
{
    return relay_to_main(app, open_new_tab, url);
}

runtime::Result<> emit_open_external_url(runtime::App const& app, std::string const& url)
{
    return relay_to_main(app, open_external_url, url);
}

runtime::Result<std::optional<std::string>> check_oauth_redirect(runtime::App const& app, std::string const& url)
{
    // The closing slash ends the host, so a longer host name that merely begins with the login
    // host does not match.
    auto const prefix = std::string("https://") + build::login_host + "/";
    if (!url.starts_with(prefix) || url.find("/Apps") == std::string::npos)
        return std::nullopt;
    // The address goes on to the interface whole; the log keeps its codes and states out
    // (the prefix leaves no room for user info).
    runtime::log::info(log_target, "User reached Apps page: " + without_query_and_fragment(url));
    // A missing main window is no error here, unlike in `relay_to_main`: the announcement is
    // skipped and the caller still gets the marker.
    if (app.get_window("main")) {
        if (auto emitted = app.emit(std::string(apps_page_reached.name), url); !emitted)
            return runtime::fail("Failed to emit event: " + emitted.error());
    }
    return std::optional<std::string>("APPS_PAGE_REACHED");
}

runtime::Result<std::string> get_current_url(runtime::App const& app, WindowManager& manager,
    std::string const& window_id, std::string const& tab_id)
{
    auto webview = app.get_webview(tab_id);
    if (!webview)
        return runtime::fail("Window not found: " + tab_id);
    auto url = webview->url();
    if (!url)
        return runtime::fail("Failed to get window URL: " + url.error());
    // If recording the address fails, that error is returned in place of the address.
    TRY_VOID(manager.set_tab_current_url(window_id, tab_id, *url));
    return *url;
}

std::string generate_deep_link(TabConfig const& tab)
{
    auto link = tab.url;
    erase_all(link, "https://");
    erase_all(link, "http://");
    return "velk-desktop://" + link;
}

} // namespace velk
