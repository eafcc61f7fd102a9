/*
 * Translates cookies between the framework's record and libsoup's object, and tells whether two
 * records name the same cookie. An empty path counts as "/" both when a libsoup cookie is built
 * and when two records are compared, so the two agree.
 */
#include "soup_cookie.hpp"

namespace runtime::gtk {

Cookie cookie_from_soup(SoupCookie* soup)
{
    Cookie cookie;
    cookie.name = soup_cookie_get_name(soup);
    cookie.value = soup_cookie_get_value(soup);
    cookie.domain = soup_cookie_get_domain(soup);
    cookie.path = soup_cookie_get_path(soup);
    // A session cookie has no expiry, and the field then stays unset.
    if (auto* expires = soup_cookie_get_expires(soup))
        cookie.expires = g_date_time_to_unix(expires);
    cookie.secure = soup_cookie_get_secure(soup);
    cookie.http_only = soup_cookie_get_http_only(soup);
    switch (soup_cookie_get_same_site_policy(soup)) {
    case SOUP_SAME_SITE_POLICY_NONE: cookie.same_site = "None"; break;
    case SOUP_SAME_SITE_POLICY_LAX: cookie.same_site = "Lax"; break;
    case SOUP_SAME_SITE_POLICY_STRICT: cookie.same_site = "Strict"; break;
    }
    return cookie;
}

Result<SoupCookiePtr> soup_from_cookie(Cookie const& cookie)
{
    if (cookie.name.empty())
        return fail("a cookie needs a name");
    if (cookie.domain.empty())
        return fail("a cookie needs a domain");
    auto const& path = cookie.path.empty() ? std::string("/") : cookie.path;
    // A max age of -1 makes a session cookie; an expiry, if there is one, is set below.
    SoupCookiePtr soup(soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(), path.c_str(), -1));
    if (cookie.expires) {
        // GLib gives null for a time its calendar cannot hold, past the year 9999 for instance.
        auto* expires = g_date_time_new_from_unix_utc(*cookie.expires);
        if (!expires)
            return fail("a cookie's expiry is out of range");
        soup_cookie_set_expires(soup.get(), expires);
        g_date_time_unref(expires);
    }
    soup_cookie_set_secure(soup.get(), cookie.secure);
    soup_cookie_set_http_only(soup.get(), cookie.http_only);
    // The match is exact: "lax" or an empty text leaves the policy that the new cookie came with.
    if (cookie.same_site == "None")
        soup_cookie_set_same_site_policy(soup.get(), SOUP_SAME_SITE_POLICY_NONE);
    else if (cookie.same_site == "Lax")
        soup_cookie_set_same_site_policy(soup.get(), SOUP_SAME_SITE_POLICY_LAX);
    else if (cookie.same_site == "Strict")
        soup_cookie_set_same_site_policy(soup.get(), SOUP_SAME_SITE_POLICY_STRICT);
    return soup;
}

// Value, expiry and flags do not count, and domains are compared letter for letter.
bool same_cookie(Cookie const& a, Cookie const& b)
{
    auto path = [](Cookie const& c) { return c.path.empty() ? std::string("/") : c.path; };
    return a.name == b.name && a.domain == b.domain && path(a) == path(b);
}

} // namespace runtime::gtk
