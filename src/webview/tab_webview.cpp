#include "webview/tab_webview.hpp"

#include "shared/web_address.hpp"
#include "webview/kept_webviews.hpp"
#include "webview/prepared_tab.hpp"
#include "webview/tab_address.hpp"
#include "webview/tab_guard.hpp"
#include "webview/tab_injection.hpp"

#include "runtime/log.hpp"

#include <cmath>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::login_webview";

runtime::Result<runtime::Webview> find(runtime::App const& app, std::string const& webview_id)
{
    auto webview = app.get_webview(webview_id);
    if (!webview)
        return runtime::fail("Webview not found: " + webview_id);
    return *webview;
}

runtime::Result<> navigate_failure(std::string const& webview_id, runtime::Result<> const& done)
{
    if (!done)
        return runtime::fail("Failed to navigate webview " + webview_id + ": " + done.error());
    return {};
}

runtime::Result<> place_kept_webview(runtime::Window const& window, TabWebviewPlacement const& placement)
{
    auto const& id = placement.tab_id;
    auto webview = TRY(find(window.app(), id));
    // The position comes in logical pixels, as for a new web view.
    auto const factor = window.scale_factor().value_or(1.0);
    runtime::PhysicalPosition const position { static_cast<std::int32_t>(std::lround(placement.x * factor)),
        static_cast<std::int32_t>(std::lround(placement.y * factor)) };
    auto placed = webview.set_position(position);
    if (placed)
        placed = webview.set_size({ placement.width, placement.height });
    if (!placed)
        return runtime::fail("Failed to create webview '" + id + "': " + placed.error());
    // Its tab shows it when chosen; a refused hide leaves it placed all the same.
    (void)webview.hide();
    runtime::log::info(log_target, "[TabWebview] Placed " + id + " with the page it kept");
    return {};
}

} // namespace

runtime::Result<> add_tab_webview(runtime::App const& app, TabWebviewPlacement const& placement, TabCallbacks callbacks)
{
    auto const& id = placement.tab_id;
    auto script = TRY(filled_tab_script(app, id));
    runtime::ChildWebviewDef def;
    def.label = id;
    def.url = placement.url;
    def.position = { placement.x, placement.y };
    def.size = { placement.width, placement.height };
    def.visible = false;
    def.on_navigation = std::move(callbacks.on_navigation);
    def.on_new_window = std::move(callbacks.on_new_window);
    def.on_page_load = std::move(callbacks.on_page_load);
    def.document_script = std::move(script);
    // Tabs of one site share a web process: a further tab costs a page, not a process. The
    // sign-in view and the program's own pages never ask, so they keep their own.
    def.share_site_process = true;
    auto added = app.add_child_webview(placement.window_label, std::move(def));
    if (!added)
        return runtime::fail("Failed to create webview '" + id + "': " + added.error());
    // Made hidden already; this only keeps a view that a backend showed anyway out of sight.
    (void)added->hide();
    return {};
}

runtime::Result<> create_tab_webview(runtime::App const& app, TabWebviewPlacement const& placement)
{
    auto const& id = placement.tab_id;
    // The label names the web view across the application: "main" or the sign-in view's
    // label would replace a window's own page.
    if (auto script = filled_tab_script(app, id); !script)
        return runtime::fail(script.error());
    runtime::log::info(log_target, "[TabWebview] Creating " + id + " with URL: " + truncate_url_for_log(placement.url));
    auto window = app.get_window(placement.window_label);
    if (!window)
        return runtime::fail("Window not found: " + placement.window_label);
    // A web view that came along with its tab keeps its page: placed, not made again.
    if (take_kept_tab_webview(app, id, placement.window_label) && check_tab_address(placement.url))
        return place_kept_webview(*window, placement);
    if (auto existing = app.get_webview(id)) {
        runtime::log::debug(log_target, "[TabWebview] Closing existing webview " + id);
        // One that is gone already needs no closing.
        (void)existing->close();
    }
    TRY_VOID(check_tab_address(placement.url));
    // A returning user's first tab may have been under way since setup.
    if (take_prepared_tab(app, placement))
        return place_kept_webview(*window, placement);

    TRY_VOID(add_tab_webview(app, placement, make_tab_callbacks(app, id, placement.url)));
    runtime::log::info(log_target, "[TabWebview] Created " + id + " successfully");
    return {};
}

runtime::Result<> show_webview(runtime::App const& app, std::string const& webview_id)
{
    // The first tab made ahead waits for its tab, whose page it must not cover before then;
    // once a tab takes it, it goes by the tab's id.
    if (webview_id == prepared_tab_label)
        return {};
    auto webview = TRY(find(app, webview_id));
    if (auto shown = webview.show(); !shown)
        return runtime::fail("Failed to show webview " + webview_id + ": " + shown.error());
    return {};
}

runtime::Result<> refresh_webview(runtime::App const& app, std::string const& webview_id)
{
    auto webview = TRY(find(app, webview_id));
    // The engine's reload: a tab whose web process ended (a crash) comes back, where a
    // script would have had no process to run in.
    if (auto done = webview.reload(); !done)
        return runtime::fail("Failed to refresh webview " + webview_id + ": " + done.error());
    return {};
}

runtime::Result<std::string> get_webview_url(runtime::App const& app, std::string const& webview_id)
{
    auto webview = TRY(find(app, webview_id));
    auto url = webview.url();
    if (!url)
        return runtime::fail("Failed to get URL from webview: " + url.error());
    return *url;
}

runtime::Result<> navigate_webview_to(runtime::App const& app, std::string const& webview_id, std::string const& url)
{
    auto webview = TRY(find(app, webview_id));
    TRY_VOID(check_tab_address(url));
    return navigate_failure(webview_id, webview.navigate(url));
}

runtime::Result<> navigate_webview_direction(runtime::App const& app, std::string const& webview_id,
    std::string const& direction)
{
    auto webview = TRY(find(app, webview_id));
    // The engine's own history, as the refresh does: a page whose web process has ended
    // runs no script, and going back or forward brings it back.
    if (direction == "back")
        return navigate_failure(webview_id, webview.go_back());
    if (direction == "forward")
        return navigate_failure(webview_id, webview.go_forward());
    return runtime::fail("Invalid direction: " + direction);
}

} // namespace velk
