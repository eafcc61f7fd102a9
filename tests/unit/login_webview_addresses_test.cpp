// What the sign-in reads from addresses: the authorisation request, the applications page,
// a hosted application, the hand-over copy of a request and the form of an address in the
// log. The hosts are the build's defaults (cmake/settings.cmake).

#include "support/log_lines.hpp"
#include "support/test_app.hpp"

#include "login_webview/form_query.hpp"
#include "login_webview/oauth_redirect.hpp"
#include "login_webview/sign_in_urls.hpp"
#include "shared/web_address.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

using testsupport::log_lines;

namespace {

constexpr char const sts[] = "https://sts.velkcloud.example/connect/authorize";

TEST(SignInAddresses, AuthorisationRequestIsRecognisedOnlyExactly)
{
    struct Case {
        char const* url;
        bool expected;
    };
    Case const cases[] = {
        { "https://sts.velkcloud.example/connect/authorize?client_id=portal", true },
        { "https://sts.staging.velkcloud.example/connect/authorize?client_id=portal", true },
        { "https://STS.VelkCloud.example/connect/authorize", true },
        { "https://sts.velkcloud.example:443/connect/authorize#x", true },
        { "https://sts.velkcloud.example/connect/authorize/callback?client_id=portal", false },
        { "https://sts.velkcloud.example/connect/authorizex", false },
        { "https://sts.velkcloud.example/connect/token", false },
        { "https://sts.velkcloud.example/Connect/Authorize", false },
        { "http://sts.velkcloud.example/connect/authorize", false },
        { "https://sts.velkcloud.example.evil.example/connect/authorize", false },
        { "https://evil.example/connect/authorize", false },
        // A page that only names the request in its query starts nothing.
        { "https://evil.example/?next=https://sts.velkcloud.example/connect/authorize", false },
        { "https://evil.example/sts.velkcloud.example/connect/authorize", false },
        { "https://sts.velkcloud.example\\.evil.example/connect/authorize", false },
        { "not an address", false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.url);
        EXPECT_EQ(velk::is_sts_authorize_url(test.url), test.expected);
    }
}

TEST(SignInAddresses, ApplicationsPageAndHostedApplicationsNeedHttpsAndTheirHosts)
{
    struct Case {
        char const* url;
        bool apps_page;
        bool hosted_app;
    };
    Case const cases[] = {
        // The portal is itself below the product domain.
        { "https://portal.velk.example/Apps", true, true },
        { "https://portal.velk.example/Apps/list?x=1", true, true },
        { "https://PORTAL.velk.example/Apps", true, true },
        { "https://portal.velk.example/apps", false, true },
        { "https://portal.velk.example/home?next=/Apps", false, true },
        { "https://portal.velk.example/Account/Login", false, false },
        { "http://portal.velk.example/Apps", false, false },
        { "https://other.velkcloud.example/Apps", false, false },
        { "https://other.velk.example/Apps", false, true },
        { "https://crm.velk.example/dashboard", false, true },
        { "https://share.files.velk.example/folder", false, true },
        { "https://crm.velk.example/OAuth/callback", false, false },
        { "https://crm.velk.example/account/SignIn", false, false },
        { "https://crm.velk.example/connect/x", false, false },
        { "https://crm.velk.example/authorize", false, false },
        { "https://crm.velk.example/Login", false, false },
        { "https://velk.example/dashboard", false, false },
        { "https://crm.velk.example.evil.example/", false, false },
        { "https://evilvelk.example/", false, false },
        { "https://sts.velkcloud.example/Apps", false, false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.url);
        EXPECT_EQ(velk::is_apps_page_url(test.url), test.apps_page);
        EXPECT_EQ(velk::is_kanto_app_url(test.url), test.hosted_app);
    }
}

TEST(SignInAddresses, TrustedAddressesAreHttpsOnThePortalOrBelowTrustedDomains)
{
    struct Case {
        char const* url;
        bool expected;
    };
    Case const cases[] = {
        { "https://portal.velk.example", true },
        { "https://portal.velk.example/Apps", true },
        { "https://crm.velk.example/x", true },
        { "https://login.velkcloud.example/", true },
        { "http://portal.velk.example/", false },
        { "https://velk.example/", false },
        { "https://evil.example/?https://portal.velk.example", false },
        { "https://portal.velk.example@evil.example/", false },
        { "https://evil.example%2f.velk.example/", false },
        { "javascript:alert(1)", false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.url);
        EXPECT_EQ(velk::is_trusted_sign_in_address(test.url), test.expected);
    }
}

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_dir.path(), "test", 0 }).has_value());
    }
    testsupport::TempDir m_dir;
};

TEST_F(HandOverTest, RedirectOnATrustedHostIsRewrittenToTheDeepLinkScheme)
{
    std::string url = std::string(sts)
        + "?client_id=portal&redirect_uri=https%3A%2F%2Fportal.velk.example%2Fsignin-oidc&response_type=code&state=abc";
    auto redirect = velk::build_login_redirect(url);
    ASSERT_TRUE(redirect);
    std::string desktop = std::string(sts)
        + "?client_id=portal&redirect_uri=velk-qv-desktop%3A%2F%2Fportal.velk.example%2Fsignin-oidc&response_type=code&state=abc";
    EXPECT_EQ(redirect->desktop_authorize_url, desktop);
    EXPECT_EQ(redirect->state.original_authorize_url, url);
    EXPECT_EQ(redirect->state.desktop_authorize_url, desktop);
    EXPECT_EQ(redirect->state.original_redirect_uri, "https://portal.velk.example/signin-oidc");
    EXPECT_EQ(redirect->state.desktop_redirect_uri, "velk-qv-desktop://portal.velk.example/signin-oidc");
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(HandOverTest, QueryIsReencodedAndTheFragmentKept)
{
    struct Case {
        char const* name;
        std::string query;
        std::string expected;
    };
    Case const cases[] = {
        { "space", "scope=openid%20profile&redirect_uri=https://a.velk.example/cb",
            "scope=openid+profile&redirect_uri=velk-qv-desktop%3A%2F%2Fa.velk.example%2Fcb" },
        { "slash", "next=/a/b&redirect_uri=https://a.velk.example/",
            "next=%2Fa%2Fb&redirect_uri=velk-qv-desktop%3A%2F%2Fa.velk.example%2F" },
        { "plus and kept bytes", "x=a+b*-._~&redirect_uri=https://a.velk.example/",
            "x=a+b*-._%7E&redirect_uri=velk-qv-desktop%3A%2F%2Fa.velk.example%2F" },
        { "empty pieces and bare keys", "&&flag&redirect_uri=https://a.velk.example/&",
            "flag=&redirect_uri=velk-qv-desktop%3A%2F%2Fa.velk.example%2F" },
        { "nested address", "redirect_uri=https://a.velk.example/cb?return=https://b.velk.example/x",
            "redirect_uri=velk-qv-desktop%3A%2F%2Fa.velk.example%2Fcb%3Freturn%3Dvelk-qv-desktop%3A%2F%2Fb.velk.example%2Fx" },
        { "two redirects", "redirect_uri=https://a.velk.example/1&redirect_uri=https://evil.example/2",
            "redirect_uri=velk-qv-desktop%3A%2F%2Fa.velk.example%2F1&redirect_uri=velk-qv-desktop%3A%2F%2Fa.velk.example%2F1" },
        { "bad escape stays", "x=%zz&redirect_uri=https://a.velk.example/", "x=%25zz&redirect_uri=velk-qv-desktop%3A%2F%2Fa.velk.example%2F" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto redirect = velk::build_login_redirect(std::string(sts) + "?" + test.query + "#frag");
        ASSERT_TRUE(redirect);
        EXPECT_EQ(redirect->desktop_authorize_url, std::string(sts) + "?" + test.expected + "#frag");
    }
}

TEST_F(HandOverTest, UntrustedOrMissingRedirectsAreNotHandedOver)
{
    struct Case {
        char const* name;
        std::string query;
        char const* logged; // the warn line's address, or null for no line
    };
    Case const cases[] = {
        { "no redirect", "client_id=portal", nullptr },
        { "bare domain", "redirect_uri=https://velk.example/cb", "https://velk.example/cb" },
        { "other host", "redirect_uri=https%3A%2F%2Fevil.example%2Fcb%3Ftoken%3Dsecret", "https://evil.example/cb" },
        { "look-alike", "redirect_uri=https://evilvelk.example/cb", "https://evilvelk.example/cb" },
        { "suffix host", "redirect_uri=https://a.velk.example.evil.example/", "https://a.velk.example.evil.example/" },
        { "user info", "redirect_uri=https://a.velk.example@evil.example/", "https://evil.example/" },
        { "backslash", "redirect_uri=https://evil.example%5C.velk.example/", "https://evil.example\\.velk.example/" },
        { "escaped host", "redirect_uri=https://evil.example%252f.velk.example/", "https://evil.example%2f.velk.example/" },
        { "first decides", "redirect_uri=https://evil.example/&redirect_uri=https://a.velk.example/", "https://evil.example/" },
        { "not an address", "redirect_uri=portal", "portal" },
        { "plain http", "redirect_uri=http://a.velk.example/cb", nullptr },
        { "upper-case scheme", "redirect_uri=HTTPS://a.velk.example/cb", nullptr },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(runtime::log::set_file_target({ m_dir.path() / test.name, "test", 0 }).has_value());
        EXPECT_FALSE(velk::build_login_redirect(std::string(sts) + "?" + test.query));
        std::vector<std::string> expected;
        if (test.logged)
            expected.push_back(std::string("[app_lib::login_webview][WARN] [LoginWebview] Rejecting redirect_uri with untrusted domain: ") + test.logged);
        EXPECT_EQ(log_lines(), expected);
    }
}

TEST(SignInAddresses, LogFormKeepsSchemeHostAndPathAndCutsAt80Bytes)
{
    std::string long_path = "https://portal.velk.example/" + std::string(172, 'p');
    std::string exact = "https://portal.velk.example/" + std::string(52, 'p');
    ASSERT_EQ(exact.size(), 80u);
    // "é" is two bytes; placed so that byte 80 falls inside it.
    std::string split = "https://portal.velk.example/" + std::string(51, 'p') + "\xc3\xa9" + "tail";
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    };
    Case const cases[] = {
        { "short", "https://portal.velk.example/Apps", "https://portal.velk.example/Apps" },
        { "query and fragment", "https://portal.velk.example/signin-oidc?code=secret&state=s#f", "https://portal.velk.example/signin-oidc" },
        { "user info", "https://user:password@portal.velk.example:8443/x?y", "https://portal.velk.example:8443/x" },
        { "long", long_path, long_path.substr(0, 80) + "..." },
        { "exactly 80", exact, exact },
        { "multi-byte at the cut", split, split.substr(0, 79) + "..." },
        { "no address", "velk login?code=secret", "velk login" },
        { "deep link", "velk-qv-desktop://portal.velk.example/signin-oidc?code=x", "velk-qv-desktop://portal.velk.example/signin-oidc" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(velk::truncate_url_for_log(test.text), test.expected);
    }
}

TEST(SignInAddresses, AddressPartsAndParserFailures)
{
    auto parsed = velk::parse_web_address("HTTPS://User@Portal.Velk.Example:8443/a|b/{c}?q=1|2#frag");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->scheme, "https");
    EXPECT_EQ(parsed->host, "portal.velk.example");
    EXPECT_EQ(parsed->port, "8443");
    EXPECT_EQ(parsed->path, "/a|b/{c}");
    EXPECT_EQ(parsed->query, "q=1|2");
    EXPECT_EQ(parsed->fragment, "frag");
    EXPECT_EQ(parsed->head, "HTTPS://User@Portal.Velk.Example:8443/a|b/{c}");

    struct Failure {
        char const* text;
        char const* error;
    };
    Failure const failures[] = {
        { "portal.velk.example/Apps", "relative URL without a base" },
        { "", "relative URL without a base" },
        { "1http://x/", "relative URL without a base" },
        { "https:///Apps", "empty host" },
        { "https://portal.velk.example:80a/", "invalid port number" },
    };
    for (auto const& test : failures) {
        SCOPED_TRACE(test.text);
        auto failed = velk::parse_web_address(test.text);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), test.error);
    }
    EXPECT_TRUE(velk::parse_web_address("about:blank"));
}

TEST(SignInAddresses, FormQueryReadsAndWritesAsBrowsersDo)
{
    auto pairs = velk::parse_form_query("a=1&&b=x+y%20z&c&d=%e2%82%ac&e=%4&f=%2B&g=%ff");
    std::vector<velk::QueryPair> expected { { "a", "1" }, { "b", "x y z" }, { "c", "" }, { "d", "\xe2\x82\xac" },
        { "e", "%4" }, { "f", "+" }, { "g", "\xef\xbf\xbd" } };
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(velk::serialize_form_query(pairs), "a=1&b=x+y+z&c=&d=%E2%82%AC&e=%254&f=%2B&g=%EF%BF%BD");
}

} // namespace
