/*
 * Decides whether an address may load in the sign-in view or a tab, and tells the page about
 * sign-in progress through events. An authorisation request is rewritten by build_login_redirect,
 * recorded in the shared state, announced by an event and cancelled in the view. A repeat of the
 * last recorded address is cancelled without an event. Arrived documents take a separate path that
 * only reports. The make_ functions wrap these decisions in callbacks that do nothing of their own
 * once the application is gone.
 */
#include "login_webview/login_navigation.hpp"

#include "login_webview/login_webview_state.hpp"
#include "login_webview/oauth_redirect.hpp"
#include "login_webview/sign_in_urls.hpp"
#include "shared/web_address.hpp"

#include "runtime/log.hpp"

#include <memory>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::login_webview";

enum class HandOver {
    New,
    Duplicate,
};

// Records the hand-over unless the same desktop address is already out with the browser.
// Both cells change together: the address first, the record inside its lock.
HandOver record_hand_over(runtime::App const& app, LoginRedirect const& redirect)
{
    auto state = app.state<LoginWebviewState>();
    // Without a state there is nothing to compare with, so every request counts as new and is
    // announced.
    if (!state)
        return HandOver::New;
    // This lock is held until the function returns, so two web views meeting the same request at
    // once cannot both find it new.
    auto last = state->last_browser_url();
    // An empty cell equals no address, so the first request is always new. Only the latest address
    // is remembered: A, A, B, A gives New, Duplicate, New, New.
    if (*last == redirect.desktop_authorize_url)
        return HandOver::Duplicate;
    *last = redirect.desktop_authorize_url;
    *state->redirect_state() = redirect.state;
    return HandOver::New;
}

// Emission failures are dropped: the navigation is decided all the same.
void emit(runtime::App const& app, events::Event<SignInHandOver> const& event, LoginRedirect const& redirect,
    std::string tab_id = {})
{
    (void)app.emit(std::string(event.name), events::payload_of(event,
        SignInHandOver { redirect.desktop_authorize_url, redirect.state, std::move(tab_id) }));
}

// The payload is the bare address, not an object with fields.
void emit(runtime::App const& app, events::PlainEvent const& event, std::string const& url)
{
    (void)app.emit(std::string(event.name), url);
}

// Turns a decision that needs the application into a callback that takes only the address. Once
// the application is gone, navigation is allowed.
template<typename Decide>
runtime::NavigationCallback weakly_bound(runtime::App const& app, Decide decide)
{
    std::weak_ptr<runtime::AppCore> core = app.core();
    return [core, decide = std::move(decide)](std::string const& url) {
        // The strong hold lasts for this one call, so the application cannot vanish while the
        // decision is being made.
        auto alive = core.lock();
        if (!alive)
            return runtime::NavigationDecision::Allow;
        return decide(runtime::App(alive), url);
    };
}

} // namespace

runtime::Json hand_over_state_json(SignInHandOver const& hand_over)
{
    return login_redirect_state_to_json(hand_over.state);
}

// Cancels a request only when it could be rewritten for the browser. If build_login_redirect
// returns nothing, the address loads in the web view like any other.
runtime::NavigationDecision on_login_navigation(runtime::App const& app, std::string const& url)
{
    runtime::log::debug(log_target, "[LoginWebview] Navigation: " + truncate_url_for_log(url));

    if (is_sts_authorize_url(url)) {
        runtime::log::info(log_target, "[LoginWebview] STS authorize detected, redirecting to browser");
        if (auto redirect = build_login_redirect(url)) {
            // The record is stored and both locks are released before the event goes out, so a
            // listener that asks for the redirect state at once finds it.
            if (record_hand_over(app, *redirect) == HandOver::Duplicate) {
                runtime::log::debug(log_target, "[LoginWebview] Skipping duplicate browser open");
                return runtime::NavigationDecision::Cancel;
            }
            emit(app, login_external_redirect, *redirect);
            return runtime::NavigationDecision::Cancel;
        }
    }

    return runtime::NavigationDecision::Allow;
}

void on_login_document(runtime::App const& app, runtime::PageLoadEvent const& event)
{
    // A request for the applications page is no sign of a session: without one the portal
    // sends its sign-in form instead. Only the document that arrived tells.
    if (event.kind != runtime::PageLoadKind::Committed)
        return;
    // The two checks are independent: a document that passes both, such as an "/Apps" path on a
    // host that is both portal and hosted application, raises both events.
    if (is_apps_page_url(event.url)) {
        runtime::log::info(log_target, "[LoginWebview] Apps page reached - login complete");
        emit(app, login_apps_page_reached, event.url);
    }
    if (is_kanto_app_url(event.url)) {
        runtime::log::info(log_target, "[LoginWebview] Kanto app reached - app login complete");
        emit(app, login_app_ready, event.url);
    }
}

// Shares the last address with the sign-in view: a request that view has just handed over is a
// duplicate here too, and is cancelled without a tab event.
runtime::NavigationDecision on_tab_navigation(runtime::App const& app, std::string const& tab_id, std::string const& url)
{
    auto tag = "[TabWebview " + tab_id + "]";
    runtime::log::debug(log_target, tag + " Navigation: " + truncate_url_for_log(url));

    if (!is_sts_authorize_url(url))
        return runtime::NavigationDecision::Allow;
    runtime::log::info(log_target, tag + " STS authorize detected, redirecting to browser");
    auto redirect = build_login_redirect(url);
    if (!redirect)
        return runtime::NavigationDecision::Allow;
    if (record_hand_over(app, *redirect) == HandOver::Duplicate) {
        runtime::log::debug(log_target, tag + " Skipping duplicate browser open");
        return runtime::NavigationDecision::Cancel;
    }
    emit(app, tab_external_redirect, *redirect, tab_id);
    return runtime::NavigationDecision::Cancel;
}

runtime::NavigationCallback make_login_navigation_handler(runtime::App const& app)
{
    return weakly_bound(app, [](runtime::App const& alive, std::string const& url) { return on_login_navigation(alive, url); });
}

runtime::PageLoadCallback make_login_document_handler(runtime::App const& app)
{
    // weakly_bound does not fit here, as a document callback returns no decision; with the
    // application gone the event is simply ignored.
    std::weak_ptr<runtime::AppCore> core = app.core();
    return [core](runtime::PageLoadEvent const& event) {
        if (auto alive = core.lock())
            on_login_document(runtime::App(alive), event);
    };
}

runtime::NavigationCallback make_tab_navigation_handler(runtime::App const& app, std::string tab_id)
{
    // The label moves into the callback, which outlives this call.
    return weakly_bound(app, [tab_id = std::move(tab_id)](runtime::App const& alive, std::string const& url) {
        return on_tab_navigation(alive, tab_id, url);
    });
}

} // namespace velk
