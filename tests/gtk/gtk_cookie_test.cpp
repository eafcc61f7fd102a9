// Cookies of the program's web context: set, listed with their attributes, deleted.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace gtktest {
namespace {

// Both tests work on the "main" web view of the shared session: one takes a cookie through a full
// round trip, the other checks a refusal and its message. This lookup matches by name alone and
// returns a copy of the first hit, or nothing, so the result does not depend on the list staying
// alive.
std::optional<runtime::Cookie> find(std::vector<runtime::Cookie> const& cookies, std::string const& name)
{
    auto it = std::find_if(cookies.begin(), cookies.end(), [&](auto const& c) { return c.name == name; });
    if (it == cookies.end())
        return std::nullopt;
    return *it;
}

TEST(GtkCookies, CookieSetIsListedWithItsAttributesAndDeleted)
{
    auto& session = Session::get();
    auto webview = session.app().get_webview("main");
    ASSERT_TRUE(webview);
    // An hour ahead in whole seconds, so the cookie is still live when listed and its expiry can
    // be compared exactly.
    auto expires = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
    runtime::Cookie cookie;
    cookie.name = "session";
    cookie.value = "abc123";
    cookie.domain = "example.test";
    cookie.path = "/app";
    cookie.expires = expires;
    cookie.secure = true;
    cookie.http_only = true;
    cookie.same_site = "Strict";
    ASSERT_TRUE(webview->set_cookie(cookie));

    auto listed = webview->cookies();
    ASSERT_TRUE(listed) << listed.error();
    auto found = find(*listed, "session");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value, "abc123");
    EXPECT_EQ(found->domain, "example.test");
    EXPECT_EQ(found->path, "/app");
    EXPECT_EQ(found->expires, expires);
    EXPECT_TRUE(found->secure);
    EXPECT_TRUE(found->http_only);
    EXPECT_EQ(found->same_site, "Strict");

    // Only name, domain and path are filled in: the deletion has to find the cookie without its
    // value or flags.
    runtime::Cookie by_name;
    by_name.name = "session";
    by_name.domain = "example.test";
    by_name.path = "/app";
    ASSERT_TRUE(webview->delete_cookie(by_name));
    listed = webview->cookies();
    ASSERT_TRUE(listed);
    // Since the domain is not compared, a "session" cookie of another site would fail this too.
    EXPECT_FALSE(find(*listed, "session"));
}

TEST(GtkCookies, CookieWithoutDomainIsRefused)
{
    auto webview = Session::get().app().get_webview("main");
    ASSERT_TRUE(webview);
    runtime::Cookie cookie;
    cookie.name = "orphan";
    auto set = webview->set_cookie(cookie);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "a cookie needs a domain");
}

} // namespace
} // namespace gtktest
