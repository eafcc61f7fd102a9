#pragma once
// The hand-over of an authorisation request to the system browser: the copy of the
// request whose redirect address points at the program's deep-link scheme, and the record
// the sign-in keeps while the browser is out. Pure functions apart from one warn line;
// safe from any thread.

#include "login_webview/login_webview_state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velk {

struct LoginRedirect {
    std::string desktop_authorize_url;
    LoginRedirectState state;
};

// None when the request has no `redirect_uri`, when the first one is not an https address
// below a trusted domain, or when `url` is no address. An untrusted one is logged (warn,
// "[LoginWebview] Rejecting redirect_uri with untrusted domain: " and the address without
// its secrets). Every `redirect_uri` of the request is rewritten; the other parameters come
// back re-encoded with their decoded values unchanged, and the fragment stays.
[[nodiscard]] std::optional<LoginRedirect> build_login_redirect(std::string_view url);

} // namespace velk
