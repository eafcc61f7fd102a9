/*
 * Runs the sign-in web view, which is found again by its fixed label, together with the state kept
 * beside it. Creation closes the old view, empties the state, checks the address and then adds a
 * child view wired to the handlers of login_navigation. The navigate commands empty the last
 * browser address before they load, so the same authorisation request can be handed over again.
 * Navigating fails when the view is absent, whereas show, hide and close go through one wrapper
 * that counts absence as success.
 */
#include "login_webview/login_commands.hpp"

#include "login_webview/login_navigation.hpp"
#include "shared/web_address.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::login_webview";

// Callers test the result for null and keep the shared pointer in a local for as long as they use
// one of its cells.
std::shared_ptr<LoginWebviewState> sign_in_state(runtime::App const& app)
{
    return app.state<LoginWebviewState>();
}

// record_hand_over compares against this cell, so with it empty the next authorisation request
// counts as new. The pending record is left in place and can still be read.
void forget_last_browser_url(runtime::App const& app)
{
    if (auto state = sign_in_state(app))
        state->last_browser_url()->reset();
}

// The record first, then the address, one lock at a time.
void reset_sign_in_state(runtime::App const& app)
{
    auto state = sign_in_state(app);
    if (!state)
        return;
    // Each lock ends with its own statement. Taking the record first therefore cannot deadlock
    // with record_hand_over, which holds the address while it takes the record.
    state->redirect_state()->reset();
    state->last_browser_url()->reset();
}

runtime::Result<> check_address(std::string const& url)
{
    if (auto parsed = parse_web_address(url); !parsed)
        return runtime::fail("Invalid URL: " + parsed.error());
    return {};
}

runtime::Result<> navigate(runtime::Webview const& webview, std::string const& url)
{
    TRY_VOID(check_address(url));
    if (auto navigated = webview.navigate(url); !navigated)
        return runtime::fail("Failed to navigate: " + navigated.error());
    return {};
}

// The operation gets the web view and returns a result; `failure` is the prefix put before its
// error text, as in "Failed to show: " plus the reason.
template<typename Operation>
runtime::Result<> on_login_webview(runtime::App const& app, char const* failure, Operation operation)
{
    auto webview = app.get_webview(login_webview_label);
    if (!webview)
        return {};
    if (auto done = operation(*webview); !done)
        return runtime::fail(failure + done.error());
    return {};
}

} // namespace

runtime::Result<> create_login_webview(runtime::App const& app, LoginWebviewPlacement const& placement)
{
    runtime::log::info(log_target, "[LoginWebview] Creating with URL: " + truncate_url_for_log(placement.initial_url));
    if (!app.get_window(placement.window_label))
        return runtime::fail("Window not found: " + placement.window_label);

    // The old view has to go first, since the new one is added under the same label.
    if (auto existing = app.get_webview(login_webview_label)) {
        runtime::log::debug(log_target, "[LoginWebview] Closing existing webview");
        // One that is gone already needs no closing.
        (void)existing->close();
    }
    // Emptied before the address is checked: a call with an address that does not parse still
    // drops the old view and the pending hand-over.
    reset_sign_in_state(app);
    TRY_VOID(check_address(placement.initial_url));

    runtime::ChildWebviewDef def;
    def.label = login_webview_label;
    def.url = placement.initial_url;
    def.position = { placement.x, placement.y };
    def.size = { placement.width, placement.height };
    def.visible = true;
    def.on_navigation = make_login_navigation_handler(app);
    // Both callbacks are captured by value, because documents arrive after this call has returned
    // and `placement` may be gone by then.
    def.on_page_load = [also = placement.also_on_document, own = make_login_document_handler(app)](
                           runtime::PageLoadEvent const& event) {
        if (also)
            also(event);
        own(event);
    };
    if (auto added = app.add_child_webview(placement.window_label, std::move(def)); !added)
        return runtime::fail(std::string("Failed to create webview '") + login_webview_label + "': " + added.error());

    runtime::log::info(log_target, "[LoginWebview] Created successfully");
    return {};
}

runtime::Result<> navigate_login_webview(runtime::App const& app, std::string const& url)
{
    runtime::log::info(log_target, "[LoginWebview] Navigating to: " + truncate_url_for_log(url));
    // Done before loading, because the navigation handler may meet the same authorisation address
    // during the load and would cancel it as a duplicate.
    forget_last_browser_url(app);
    auto webview = app.get_webview(login_webview_label);
    if (!webview)
        return runtime::fail("Login webview not found");
    return navigate(*webview, url);
}

runtime::Result<> navigate_login_callback(runtime::App const& app, std::string const& callback_url)
{
    // The callback carries the authorisation code: it stays out of the log.
    runtime::log::info(log_target, "[LoginWebview] Navigating to callback");
    forget_last_browser_url(app);
    auto webview = app.get_webview(login_webview_label);
    if (!webview)
        return runtime::fail("Login webview not found");
    // The view may have been hidden while the browser was out. If it cannot be shown, the callback
    // is not loaded.
    if (auto shown = webview->show(); !shown)
        return runtime::fail("Failed to show: " + shown.error());
    return navigate(*webview, callback_url);
}

// Works on the web view labelled `tab_id`, yet clears the same address cell as the sign-in view,
// since tabs and sign-in share one state.
runtime::Result<> navigate_tab_callback(runtime::App const& app, std::string const& tab_id, std::string const& callback_url)
{
    runtime::log::info(log_target, "[TabWebview " + tab_id + "] Navigating to callback");
    forget_last_browser_url(app);
    auto webview = app.get_webview(tab_id);
    if (!webview)
        return runtime::fail("Tab webview not found: " + tab_id);
    return navigate(*webview, callback_url);
}

runtime::Result<> show_login_webview(runtime::App const& app)
{
    return on_login_webview(app, "Failed to show: ", [](runtime::Webview const& webview) { return webview.show(); });
}

runtime::Result<> hide_login_webview(runtime::App const& app)
{
    return on_login_webview(app, "Failed to hide: ", [](runtime::Webview const& webview) { return webview.hide(); });
}

runtime::Result<> close_login_webview(runtime::App const& app)
{
    return on_login_webview(app, "Failed to close: ", [](runtime::Webview const& webview) { return webview.close(); });
}

std::optional<LoginRedirectState> get_login_redirect_state(runtime::App const& app)
{
    auto state = sign_in_state(app);
    if (!state)
        return std::nullopt;
    // The record is copied while its cell is locked, so the caller holds no lock. An empty result
    // means either no state or no pending hand-over.
    return *state->redirect_state();
}

// Drops the last browser address along with the record; otherwise a repeat of the same request
// would be cancelled as a duplicate with no record left to go with it.
void clear_login_redirect_state(runtime::App const& app)
{
    reset_sign_in_state(app);
}

} // namespace velk
