#pragma once
// The navigation handlers of the sign-in web view and of every tab web view. An
// authorisation request of the token service is cancelled and handed to the page to open
// in the system browser ("login-external-redirect", "tab-external-redirect"), once per
// address until a navigate command re-arms it; the sign-in web view also reports the
// portal's applications page and a hosted application reached, once their document has
// arrived (a request may still end at a sign-in form). The handlers run on the main
// thread, inside the engine's callbacks; they hold no lock while they emit.

#include "login_webview/login_webview_state.hpp"
#include "shared/native_event.hpp"

#include "runtime/app.hpp"
#include "runtime/types.hpp"

#include <string>

namespace velk {

inline constexpr char const login_webview_label[] = "velk-login";

// A hand-over to the system browser: the desktop authorisation address and its record; a
// tab's names the tab.
struct SignInHandOver {
    std::string modified_url;
    LoginRedirectState state;
    std::string tab_id;
};
[[nodiscard]] runtime::Json hand_over_state_json(SignInHandOver const& hand_over);
inline constexpr events::Field<SignInHandOver> login_external_redirect_fields[] {
    events::member<&SignInHandOver::modified_url>("modifiedUrl"),
    { "state", hand_over_state_json, "LoginRedirectStateRecord" },
};
inline constexpr events::Event<SignInHandOver> login_external_redirect { "login-external-redirect",
    login_external_redirect_fields, events::KeyOrder::Sorted };
inline constexpr events::Field<SignInHandOver> tab_external_redirect_fields[] {
    events::member<&SignInHandOver::modified_url>("modifiedUrl"),
    { "state", hand_over_state_json, "LoginRedirectStateRecord" },
    events::member<&SignInHandOver::tab_id>("tabId"),
};
inline constexpr events::Event<SignInHandOver> tab_external_redirect { "tab-external-redirect",
    tab_external_redirect_fields, events::KeyOrder::Sorted };
// The address of the document that arrived.
inline constexpr events::PlainEvent login_apps_page_reached { "login-apps-page-reached", "string" };
inline constexpr events::PlainEvent login_app_ready { "login-app-ready", "string" };

// For the sign-in web view. The handler keeps only a weak hold on the application, so
// that the web view it belongs to does not keep the application alive.
[[nodiscard]] runtime::NavigationCallback make_login_navigation_handler(runtime::App const& app);

// For the sign-in web view's documents: the applications page and a hosted application
// reached, each when its document has arrived.
[[nodiscard]] runtime::PageLoadCallback make_login_document_handler(runtime::App const& app);

// For the tab web view labelled `tab_id`; tabs report neither the applications page nor a
// hosted application.
[[nodiscard]] runtime::NavigationCallback make_tab_navigation_handler(runtime::App const& app, std::string tab_id);

// The decisions themselves, for a given application.
[[nodiscard]] runtime::NavigationDecision on_login_navigation(runtime::App const& app, std::string const& url);
void on_login_document(runtime::App const& app, runtime::PageLoadEvent const& event);
[[nodiscard]] runtime::NavigationDecision on_tab_navigation(runtime::App const& app, std::string const& tab_id,
    std::string const& url);

} // namespace velk
