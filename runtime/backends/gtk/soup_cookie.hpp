#pragma once
// Between the framework's Cookie and libsoup's SoupCookie. Main thread only.

#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <libsoup/soup.h>

#include <memory>

namespace runtime::gtk {

struct SoupCookieDeleter {
    void operator()(SoupCookie* cookie) const { soup_cookie_free(cookie); }
};
using SoupCookiePtr = std::unique_ptr<SoupCookie, SoupCookieDeleter>;

[[nodiscard]] Cookie cookie_from_soup(SoupCookie* cookie);
[[nodiscard]] Result<SoupCookiePtr> soup_from_cookie(Cookie const& cookie);
// The same cookie in the jar's sense: name, domain and path.
[[nodiscard]] bool same_cookie(Cookie const& a, Cookie const& b);

} // namespace runtime::gtk
