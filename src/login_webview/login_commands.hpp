#pragma once
// The sign-in web view's commands: create it in a window, navigate it, load the answer of
// a browser sign-in in it or in a tab, show, hide and close it, and read or drop the
// pending hand-over. Failures carry the texts the page shows. Safe from any thread; no
// lock of the sign-in state is held while a web view is created, navigated, shown,
// hidden or closed.

#include "login_webview/login_webview_state.hpp"

#include "runtime/app.hpp"
#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

struct LoginWebviewPlacement {
    std::string window_label;
    std::string initial_url;
    double x { 0 };              // logical pixels
    double y { 0 };
    std::uint32_t width { 0 };   // physical pixels
    std::uint32_t height { 0 };
    // Hears of each of its documents too, before the sign-in's own handler; may be empty.
    runtime::PageLoadCallback also_on_document;
};

// Closes an existing sign-in web view, empties the sign-in state and adds a new one.
runtime::Result<> create_login_webview(runtime::App const& app, LoginWebviewPlacement const& placement);
runtime::Result<> navigate_login_webview(runtime::App const& app, std::string const& url);
runtime::Result<> navigate_login_callback(runtime::App const& app, std::string const& callback_url);
runtime::Result<> navigate_tab_callback(runtime::App const& app, std::string const& tab_id, std::string const& callback_url);
// Without a sign-in web view these do nothing and succeed.
runtime::Result<> show_login_webview(runtime::App const& app);
runtime::Result<> hide_login_webview(runtime::App const& app);
runtime::Result<> close_login_webview(runtime::App const& app);

[[nodiscard]] std::optional<LoginRedirectState> get_login_redirect_state(runtime::App const& app);
void clear_login_redirect_state(runtime::App const& app);

} // namespace velk
