// Which release of the manifest counts as an update.

#include "updater/release_manifest.hpp"
#include "updater/update_check.hpp"
#include "runtime/version.hpp"

#include <gtest/gtest.h>

using runtime::updater::offered_update;
using runtime::updater::parse_release_manifest;
using runtime::parse_version;
using runtime::updater::platform_key;
using runtime::Version;

namespace {

// Each offer in this file is judged against 0.5.1, and the first test's rows are chosen around it:
// 0.5.2 and 0.6.0 lie above, 0.5.0 and 0.5.1-rc.1 below. Moving this value means rechecking which
// rows expect an offer.
Version const running = parse_version("0.5.1").value();

} // namespace

// The result of offered_update has two layers: the outer one fails when the manifest is at fault,
// the inner one is empty when there is nothing to install. An older version or an absent platform
// is therefore a success without a value, not an error.
TEST(UpdaterReleaseManifest, AnUpdateIsANewerReleaseWithAnEntryForThisPlatform)
{
    // Only the version and the platform key vary. Both are pasted in without JSON escaping, so
    // they must hold no quotes or backslashes.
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
    // Asking platform_key() lets the offered rows hold on whichever platform runs the test. The
    // last row needs that key to differ from windows-x86_64.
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
        auto offered = offered_update(*manifest, running, platform_key());
        ASSERT_TRUE(offered) << offered.error();
        // An ASSERT, because the checks below dereference the inner value and must not run when it
        // is empty.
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
    // The nested row is balanced, so its depth of 100 against 16 is what refuses it. The last row
    // is 2 << 20 = 2097152 spaces, twice the limit, and expects the size to be reported rather
    // than invalid JSON.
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
    // Parsing succeeds although both entries are faulty: an entry's fault surfaces when
    // offered_update is asked for that platform. Since 0.6.0 is newer than the running version,
    // the fault is an error here and not just "no update".
    ASSERT_TRUE(manifest) << manifest.error();
    auto offered = offered_update(*manifest, running, platform);
    ASSERT_FALSE(offered);
    EXPECT_EQ(offered.error(), "The release manifest's platform \"" + platform + "\" has no \"signature\"");
    EXPECT_TRUE(offered_update(*manifest, running, "other").error().starts_with(
        "The release manifest's platform \"other\" is not a map: found integer `1`"));
}
