// The native form of the navigation guard's address rule.

#include "navigation/allowed_url.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

// A list of the test's own, handed to the function explicitly, so these cases give the same answer
// whatever domains a build is set up with.
constexpr std::array<char const*, 3> domains { "velk.example", "velkcloud.example", "velkapps.example" };

// The page is the address the navigation starts from; it may be empty or unparsable, and then only
// the domain rule can admit the target.
struct Case {
    char const* url;
    char const* page;
    bool allowed;
};

} // namespace

TEST(AllowedUrl, SameOriginOrHttpsOnAnAllowedDomain)
{
    constexpr Case cases[] = {
        // The page's own origin, whatever the scheme or domain.
        { "https://portal.other.example/next?x=1", "https://portal.other.example/start", true },
        { "http://intranet.example:8080/b", "http://intranet.example:8080/a", true },
        { "https://portal.other.example:443/", "https://portal.other.example/", true },
        { "http://portal.other.example/", "https://portal.other.example/", false },
        { "https://portal.other.example:8443/", "https://portal.other.example/", false },
        // Allowed domains and their subdomains, over https only.
        { "https://velk.example/", "https://elsewhere.example/", true },
        { "https://app.velk.example/x", "", true },
        { "https://A.B.VelkApps.Example/", "https://elsewhere.example/", true },
        { "https://app.velk.example:8443/x", "https://elsewhere.example/", true },
        { "http://app.velk.example/", "https://app.velk.example:8443/", false },
        { "wss://app.velk.example/", "https://elsewhere.example/", false },
        // Look-alikes.
        { "https://evilvelk.example/", "https://app.velk.example/", false },
        { "https://velk.example.evil.example/", "https://app.velk.example/", false },
        { "https://velk.example@evil.example/", "https://app.velk.example/", false },
        { "https://app.velk.example./", "https://elsewhere.example/", false },
        { "https://example/", "https://elsewhere.example/", false },
        // What does not parse, or has no host to share.
        { "not an address", "https://app.velk.example/", false },
        { "/relative/path", "https://app.velk.example/", false },
        { "https://app.velk.example/", "not an address", true },
        { "data:text/html,hi", "data:text/html,there", false },
        { "javascript:alert(1)", "https://app.velk.example/", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " from " + c.page);
        EXPECT_EQ(velk::is_allowed_url(c.url, c.page, domains), c.allowed);
    }
}

TEST(AllowedUrl, TheBuildsListIsUsedByDefault)
{
    // The default build lists velk.example.
    EXPECT_TRUE(velk::is_allowed_url("https://files.velk.example/a", "https://elsewhere.example/"));
    // The page is the same in both calls and shares no origin with either target, so only the
    // build's own list decides.
    EXPECT_FALSE(velk::is_allowed_url("https://files.elsewhere.example/a", "https://elsewhere.example/"));
}
