// Versions: what reads as one, how it is written back, and their order.

#include "runtime/version.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using runtime::parse_version;
using runtime::Version;

namespace {

// A text that fails to parse is recorded as a test failure but does not stop the test: the caller
// gets a default Version and the comparison still runs. The error is streamed only when the
// expectation fails, so it is not read from a successful parse.
Version version(char const* text)
{
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed.value_or(Version {});
}

} // namespace

TEST(Version, ParsesReleaseVersionsAndRefusesTheRest)
{
    struct Case {
        char const* text;
        char const* normal; // nullptr: refused with `error`
        char const* error;
    };
    Case const cases[] = {
        { "0.5.2", "0.5.2", nullptr },
        { "v0.5.2", "0.5.2", nullptr },
        { "1.0.0-beta.1+build.7", "1.0.0-beta.1+build.7", nullptr },
        { "10.20.30", "10.20.30", nullptr },
        { "1.0.0-rc.1+abc-def", "1.0.0-rc.1+abc-def", nullptr },
        { "1.0.0-a_b", nullptr, "invalid pre-release in \"1.0.0-a_b\"" },
        { "0.5", nullptr, "expected major.minor.patch in \"0.5\"" },
        { "0.5.2.1", nullptr, "expected major.minor.patch in \"0.5.2.1\"" },
        { "01.5.2", nullptr, "invalid version number in \"01.5.2\"" },
        { "0.5.x", nullptr, "invalid version number in \"0.5.x\"" },
        { "0.5.2-", nullptr, "invalid pre-release in \"0.5.2-\"" },
        { "0.5.2-beta..1", nullptr, "invalid pre-release in \"0.5.2-beta..1\"" },
        { "0.5.2-01", nullptr, "invalid pre-release in \"0.5.2-01\"" },
        { "0.5.2+", nullptr, "invalid build metadata in \"0.5.2+\"" },
        { "99999999999999999999.0.0", nullptr, "version number out of range in \"99999999999999999999.0.0\"" },
        { "", nullptr, "expected major.minor.patch in \"\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_version(c.text);
        if (c.normal) {
            // Fatal, because the next line dereferences the result. The expected text is the
            // normal form, so "v0.5.2" must come back as "0.5.2".
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(to_string(*parsed), c.normal);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

TEST(Version, OrdersByPrecedence)
{
    // Each is below the next.
    char const* const ascending[] = { "0.5.1", "0.5.2-alpha", "0.5.2-alpha.1", "0.5.2-alpha.beta", "0.5.2-beta",
        "0.5.2-beta.2", "0.5.2-beta.11", "0.5.2-rc.1", "0.5.2", "0.5.10", "0.6.0", "1.0.0", "10.0.0" };
    // The 13 entries give 12 neighbouring pairs. Numeric identifiers compare as numbers: beta.2 is
    // below beta.11 and 0.5.2 below 0.5.10, which plain text order would reverse. A release
    // follows its own pre-releases.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        EXPECT_LT(version(ascending[i]), version(ascending[i + 1]));
        EXPECT_GT(version(ascending[i + 1]), version(ascending[i]));
    }
    // Equality ignores the build part too, although to_string writes it back, as the "+build.7"
    // row above shows.
    EXPECT_EQ(version("0.5.2+a"), version("0.5.2+b")) << "build metadata does not order";
}
