#pragma once
// A returning user's first tab, made ahead. When the settings name a trusted environment
// and the application the user last opened, setup makes that tab's web view in "main",
// hidden, at about:blank, so that its web process starts beside the sign-in view's instead
// of after it. Its application loads only once the sign-in view's applications page has
// arrived (the saved session is good): a user who is not signed in causes no request of
// it. The first tab the home page opens in "main" at that address takes the web view over;
// anything else closes it unused: another first address, a sign-in document other than the
// applications page, a settings change of the environment or application, signing out, no
// first tab within a while after the sign-in.
//
// PreparedTab, a managed state, is the one record of it, and lives on the main thread: the
// functions below go there and wait, so no lock is held while they reach the engine. Safe
// from any thread.

#include "config/app_config.hpp"
#include "webview/tab_webview.hpp"

#include "runtime/app.hpp"
#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <chrono>
#include <string>

namespace velk {

// The label it goes by until a tab takes it: a tab id (its document script needs one) that
// the home page, which numbers its tabs, never makes.
inline constexpr char const prepared_tab_label[] = "tab_prepared-first";

// How long it waits for the applications page, and then for the home page's first tab: the
// sign-in page saves the cookies before it goes home, which may wait 15 s for a keyring.
inline constexpr std::chrono::milliseconds prepared_sign_in_limit = std::chrono::minutes(1);
inline constexpr std::chrono::milliseconds prepared_hand_over_limit = std::chrono::seconds(30);

// From setup, with the settings as read; does nothing unless both addresses are trusted
// sign-in addresses and "main" exists.
void prepare_first_tab(runtime::App const& app, AppConfig const& config);

// Each document that arrives in the sign-in view: the applications page starts the load,
// any other closes the prepared web view.
void prepared_tab_sign_in_document(runtime::App const& app, runtime::PageLoadEvent const& event);

// From create_tab_webview, after its checks: true when the prepared web view has become the
// web view of `placement.tab_id` in its window, with that tab's document script, guard and
// script in the page; it is still to be placed. False: a new web view is to be made (the
// prepared one, if any, is closed when the request was the first tab's).
[[nodiscard]] bool take_prepared_tab(runtime::App const& app, TabWebviewPlacement const& placement);

// The settings as saved now: a change of either address closes the prepared web view.
void prepared_tab_settings_changed(runtime::App const& app, AppConfig const& config);
// Signing out (the cookies cleared) closes it.
void drop_prepared_tab(runtime::App const& app, std::string const& why);

} // namespace velk
