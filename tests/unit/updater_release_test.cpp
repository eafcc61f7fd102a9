// Release versions, their order, and which release of the manifest counts as an update.

#include "updater/release_manifest.hpp"
#include "updater/update_check.hpp"
#include "updater/version.hpp"

#include <gtest/gtest.h>

using runtime::updater::offered_update;
using runtime::updater::parse_release_manifest;
using runtime::updater::parse_version;
using runtime::updater::platform_key;
using runtime::updater::Version;

namespace {

Version version(char const* text)
{
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed.value_or(Version {});
}

} // namespace

TEST(UpdaterVersion, ParsesReleaseVersionsAndRefusesTheRest)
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
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(to_string(*parsed), c.normal);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

TEST(UpdaterVersion, OrdersByPrecedence)
{
    // Each is below the next.
    char const* const ascending[] = { "0.5.1", "0.5.2-alpha", "0.5.2-alpha.1", "0.5.2-alpha.beta", "0.5.2-beta",
        "0.5.2-beta.2", "0.5.2-beta.11", "0.5.2-rc.1", "0.5.2", "0.5.10", "0.6.0", "1.0.0", "10.0.0" };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        EXPECT_LT(version(ascending[i]), version(ascending[i + 1]));
        EXPECT_GT(version(ascending[i + 1]), version(ascending[i]));
    }
    EXPECT_EQ(version("0.5.2+a"), version("0.5.2+b")) << "build metadata does not order";
}

TEST(UpdaterReleaseManifest, AnUpdateIsANewerReleaseWithAnEntryForThisPlatform)
{
    auto manifest_text = [](char const* version, char const* platform) {
        return std::string(R"({"version": ")") + version + R"(", "notes": "Fixes", "pub_date": "2025-01-31T09:05:00Z",
            "platforms": {")" + platform + R"(": {"url": "https://downloads.test/a.zip", "signature": "c2ln"}}})";
    };
    struct Case {
        char const* name;
        char const* version;
        std::string platform;
        bool offered;
    };
    Case const cases[] = {
        { "newer release", "0.5.2", std::string(platform_key()), true },
        { "newer in the leading v form", "v0.6.0", std::string(platform_key()), true },
        { "the running version", "0.5.1", std::string(platform_key()), false },
        { "an older release", "0.5.0", std::string(platform_key()), false },
        { "a pre-release of the running version", "0.5.1-rc.1", std::string(platform_key()), false },
        { "newer, for another platform only", "0.5.2", "windows-x86_64", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto manifest = parse_release_manifest(manifest_text(c.version, c.platform.c_str()));
        ASSERT_TRUE(manifest) << manifest.error();
        auto offered = offered_update(*manifest, version("0.5.1"), platform_key());
        ASSERT_TRUE(offered) << offered.error();
        ASSERT_EQ(offered->has_value(), c.offered);
        if (c.offered) {
            EXPECT_EQ((*offered)->release.url, "https://downloads.test/a.zip");
            EXPECT_EQ((*offered)->release.signature, "c2ln");
            EXPECT_EQ((*offered)->notes, "Fixes");
            EXPECT_EQ((*offered)->date, "2025-01-31T09:05:00Z");
        }
    }
}

TEST(UpdaterReleaseManifest, MalformedManifestsNameTheirFault)
{
    std::string const platform(platform_key());
    struct Case {
        char const* name;
        std::string text;
        std::string error;
    };
    Case const cases[] = {
        { "not JSON", "<html>", "The release manifest is not valid JSON: " },
        { "not a map", "[1]", "The release manifest is not a map: found sequence" },
        { "no version", R"({"platforms": {}})", "The release manifest has no \"version\"" },
        { "bad version", R"({"version": "five", "platforms": {}})",
            "The release manifest's version is not a version: expected major.minor.patch in \"five\"" },
        { "no platforms", R"({"version": "0.6.0"})", "The release manifest has no \"platforms\" map" },
        { "notes of the wrong type", R"({"version": "0.6.0", "notes": 5, "platforms": {}})",
            "The release manifest's \"notes\" is not a string: found integer `5`" },
        { "nested without end", std::string(100, '[') + std::string(100, ']'),
            "The release manifest is not valid JSON: nested deeper than 16 levels" },
        { "too large", std::string(2 << 20, ' '), "The release manifest is larger than 1048576 bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto manifest = parse_release_manifest(c.text);
        ASSERT_FALSE(manifest);
        EXPECT_TRUE(manifest.error().starts_with(c.error)) << manifest.error();
    }

    // Only this platform's entry is read.
    auto manifest = parse_release_manifest(R"({"version": "0.6.0", "platforms": {"other": 1, ")" + platform
        + R"(": {"url": "https://x.test/a.zip"}}})");
    ASSERT_TRUE(manifest) << manifest.error();
    auto offered = offered_update(*manifest, version("0.5.1"), platform);
    ASSERT_FALSE(offered);
    EXPECT_EQ(offered.error(), "The release manifest's platform \"" + platform + "\" has no \"signature\"");
    EXPECT_TRUE(offered_update(*manifest, version("0.5.1"), "other").error().starts_with(
        "The release manifest's platform \"other\" is not a map: found integer `1`"));
}
