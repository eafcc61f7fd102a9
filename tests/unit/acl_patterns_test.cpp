// The label globs and address patterns the access list is written in.

#include "runtime/patterns.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LabelGlob, MatchesWholeLabels)
{
    struct Case {
        std::string pattern;
        std::string label;
        bool matches;
    };
    // "*" may stand for nothing, so "detached_" matches, while "?" needs exactly one character, so
    // "ain" fails. In "[]x]" the first "]" is a member of the set because it directly follows the
    // opening bracket. "*a*b*" needs a "b" somewhere after an "a"; in "xxbxxaxx" the only "b"
    // comes first.
    Case const cases[] = {
        { "*", "", true },
        { "*", "tab_12", true },
        { "main", "main", true },
        { "main", "Main", false },      // case-sensitive
        { "main", "main2", false },     // whole label
        { "main", "xmain", false },
        { "detached_*", "detached_", true },
        { "detached_*", "detached_abc", true },
        { "detached_*", "detached", false },
        { "?ain", "main", true },
        { "?ain", "ain", false },
        { "a/*", "a/b/c", true },       // "/" is an ordinary character
        { "tab_[0-9]", "tab_7", true },
        { "tab_[0-9]", "tab_x", false },
        { "tab_[!0-9]", "tab_x", true },
        { "tab_[!0-9]", "tab_7", false },
        { "[]x]", "]", true },
        { "*a*b*", "xxaxxbxx", true },
        { "*a*b*", "xxbxxaxx", false },
        { "*.example", "a.b.example", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pattern + " ~ " + c.label);
        auto glob = runtime::LabelGlob::compile(c.pattern);
        // The glob is dereferenced below, so a pattern that fails to compile must stop the test
        // and show its error.
        ASSERT_TRUE(glob) << glob.error();
        EXPECT_EQ(glob->matches(c.label), c.matches);
    }
    // A malformed pattern is refused when it is compiled, with the pattern quoted in the message,
    // and doesn't turn into a glob that matches nothing.
    auto broken = runtime::LabelGlob::compile("tab_[0-9");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "invalid glob pattern \"tab_[0-9\": unterminated bracket expression");
}

TEST(UrlPattern, MatchesAddressesComponentByComponent)
{
    struct Case {
        std::string pattern;
        std::string url;
        bool matches;
    };
    Case const cases[] = {
        { "https://*", "https://portal.example/apps?x=1#top", true },
        { "https://*", "https://portal.example:8443/", true },
        { "https://*", "HTTPS://Portal.Example/", true },
        { "https://*", "http://portal.example/", false },
        { "https://*", "app://localhost/welcome", false },
        { "https://*", "file:///etc/passwd", false },
        { "https://*", "not an address", false },
        { "https://*", "", false },
        { "https://*.dir.example", "https://people.dir.example/", true },
        { "https://*.dir.example", "https://a.b.dir.example/deep/path?q#f", true },
        { "https://*.dir.example", "https://dir.example/", false },
        { "https://*.dir.example", "https://evil.example/.dir.example", false },
        { "https://*.dir.example", "https://x.dir.example.evil.example/", false },
        { "https://*.dir.example", "https://people.dir.example@evil.example/", false },
        { "https://*.dir.example", "https://evil.example/?.dir.example", false },
        { "https://*.dir.example", "https://evil.example#.dir.example", false },
        { "https://host.example/apps/*", "https://host.example/apps/one", true },
        { "https://host.example/apps/*", "https://host.example/other", false },
        { "https://host.example/", "https://host.example/any/path", true }, // "/" is any path
        { "https://host.example:8443", "https://host.example:8443/", true },
        { "https://host.example:8443", "https://host.example/", false },
        { "https://host.example:443", "https://host.example/", true }, // the default port
        { "https://host.example/a?x=1", "https://host.example/a?x=1", true },
        { "https://host.example/a?x=1", "https://host.example/a?x=2", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pattern + " ~ " + c.url);
        auto pattern = runtime::UrlPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << pattern.error();
        EXPECT_EQ(pattern->matches(c.url), c.matches);
        // The source stays as it was written: the pattern with ":443" keeps its port here even
        // though matching treats it as the default.
        EXPECT_EQ(pattern->source(), c.pattern);
    }
}

TEST(UrlPattern, RefusesWhatItCannotMeanPlainly)
{
    // These lack a scheme separator, a scheme or a host, or use groups, names or alternatives in
    // the host, a port that is no number, or an IPv6 bracket left open. Each must fail to compile,
    // so that a mistake in a list shows up before any address is matched.
    for (auto const* source : { "https", "://host", "https://", "https://(a|b).example", "https://:name.example",
             "https://{a,b}.example", "https://host:port", "https://[::1" }) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(runtime::UrlPattern::compile(source));
    }
}

TEST(WildcardMatch, OnlyTheStarIsSpecial)
{
    // Here "?" stands for itself, unlike in LabelGlob, where it matches any one character.
    // Brackets are plain text too, which lets an IPv6 host such as "[::1]" match itself.
    EXPECT_TRUE(runtime::wildcard_match("a?c", "a?c"));
    EXPECT_FALSE(runtime::wildcard_match("a?c", "abc"));
    EXPECT_TRUE(runtime::wildcard_match("[::1]", "[::1]"));
    EXPECT_TRUE(runtime::wildcard_match("*", ""));
    // The star crosses "/", so one star covers several path segments.
    EXPECT_TRUE(runtime::wildcard_match("a*", "a/b/c"));
}

} // namespace
