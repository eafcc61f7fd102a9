/*
 * Checks the asset table from its construction to its lookup: the perfect hash that places paths,
 * the shared content streams, and the script hashes for the page policy. Most table tests write
 * the Fixture's files to a temporary folder, build a table and read it back through a TableView,
 * comparing it with the files on disk. The builder and the reader must agree on hashing and slot
 * arithmetic, so the tests run the reader's functions on the builder's output. The table embedded
 * in the program is then held to the same rules, and a hand-made one covers a stream that can't be
 * read.
 */
#include "asset_table/builder.hpp"
#include "asset_table/csp_hashes.hpp"
#include "asset_table/perfect_hash.hpp"

#include "manifest/asset_hash.hpp"
#include "manifest/asset_table.hpp"
#include "manifest/assets_embedded.hpp"

#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <set>

using namespace velk;

namespace {

// Empty content still creates a file, which the fixture uses for its empty asset. Binary mode
// matters because contents are later compared byte for byte.
void write_file(std::filesystem::path const& root, std::string const& relative, std::string const& content)
{
    auto const path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The script's text, with its newlines and tab, is hashed again in a test below, so a change here
// has to be made there too.
std::string const page = "<!doctype html>\n<html><body><div style=\"display: contents\">"
                         "<script>\n\tstart();\n</script></div></body></html>\n";

// A small build output: pages sharing one content, scripts in nested folders, binary files.
struct Fixture {
    testsupport::TempDir dir;

    Fixture()
    {
        // Three pages with equal content and six other files make 9 files but only 7 different
        // contents. The tests below rely on these counts, and on there being exactly two ".js"
        // files.
        for (auto const* name : { "welcome.html", "home.html", "login.html" })
            write_file(dir.path(), name, page);
        write_file(dir.path(), "_app/immutable/entry/start.AbCd1234.js", "export const start = 1;\n");
        write_file(dir.path(), "_app/immutable/chunks/Zz9.js", "export const chunk = 2;\n");
        write_file(dir.path(), "_app/immutable/assets/0.Ab12.css", "body { margin: 0 }\n");
        write_file(dir.path(), "_app/version.json", "{\"version\":\"1767627195642\"}");
        write_file(dir.path(), "favicon.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        write_file(dir.path(), "assets/empty.txt", "");
    }
};

} // namespace

TEST(PerfectHash, PlacesEveryKeyOnItsOwnSlotWithOnePairPerFiveKeys)
{
    // The counts surround the edges of a group of five: 5 keys need one pair and 6 need two, since
    // (6 + 4) / 5 = 2.
    for (std::size_t count : { 1u, 2u, 5u, 6u, 96u, 250u }) {
        SCOPED_TRACE(count);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i)
            keys.push_back(fmt::format("/_app/immutable/chunks/{}.js", i));
        auto const built = asset_tool::build_perfect_hash(keys);
        ASSERT_TRUE(built) << built.error();
        EXPECT_EQ(built->displacements.size(), (count + 4) / 5);
        // A set drops repeated slots, so its size only equals the key count when no two keys share
        // a slot.
        EXPECT_EQ(std::set<std::size_t>(built->slot_of.begin(), built->slot_of.end()).size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            // This repeats the lookup a reader does: g picks the pair, and the pair's two
            // displacements move the hash to a slot. A builder using other arithmetic would still
            // give unique slots, but its files could not be found.
            auto const hash = manifest::path_hash(built->key, keys[i]);
            auto const& pair = built->displacements[hash.g % built->displacements.size()];
            EXPECT_EQ(manifest::displaced_index(hash, pair.d1, pair.d2, count), built->slot_of[i]);
        }
    }
}

TEST(PerfectHash, RefusesDuplicateKeysAndAcceptsNone)
{
    // Equal keys hash alike under any hash key, so no displacement can part them; the builder has
    // to report failure and not keep on trying.
    EXPECT_FALSE(asset_tool::build_perfect_hash({ "/a", "/a" }));
    // No keys is a valid input and gives a table without pairs.
    auto const empty = asset_tool::build_perfect_hash({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->displacements.empty());
}

TEST(AssetTable, FindsEveryFileOfABuiltFolderWithItsContent)
{
    Fixture fixture;
    auto const built = asset_tool::build_asset_table(fixture.dir.path());
    ASSERT_TRUE(built) << built.error();
    asset_tool::TableView const view(*built);
    auto const& table = view.table();

    ASSERT_EQ(table.assets.entries.size(), 9u);
    for (auto const& entry : table.assets.entries) {
        SCOPED_TRACE(std::string(entry.path));
        // Table paths start with "/", and joining an absolute path would replace the temporary
        // folder. relative_path() strips the root first.
        auto const expected_path = fixture.dir.path() / std::filesystem::path(entry.path).relative_path();
        std::ifstream in(expected_path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string const expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto const found = manifest::find_asset(table, entry.path);
        // The empty file must be found as well, with empty content, so being found is checked
        // apart from the content.
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, expected);
    }
    // Lookup is exact about the leading slash, the extension and letter case; trying
    // "/welcome.html" for "/welcome" is left to the asset server. An unknown path still hashes to
    // some slot, so the path stored there has to be compared.
    for (auto const* missing : { "/missing.html", "/welcome", "welcome.html", "/WELCOME.HTML", "" }) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(manifest::find_asset(table, missing));
    }
}

TEST(AssetTable, StoresEqualFilesOnceAndHashesScriptsInWalkOrder)
{
    Fixture fixture;
    auto const built = asset_tool::build_asset_table(fixture.dir.path());
    ASSERT_TRUE(built) << built.error();
    // Three equal pages share a stream: 9 files, 7 streams.
    EXPECT_EQ(built->streams.size(), 7u);

    // Sorted walk: "_app/immutable/chunks" before "_app/immutable/entry".
    ASSERT_EQ(built->global_hashes.size(), 2u);
    EXPECT_EQ(built->global_hashes[0], *asset_tool::sha256_source("export const chunk = 2;\n"));
    EXPECT_EQ(built->global_hashes[1], *asset_tool::sha256_source("export const start = 1;\n"));
    for (auto const& hash : built->global_hashes)
        EXPECT_EQ(hash.size(), 53u);
}

TEST(AssetTable, PageHashesAreTheGlobalHashesThenThePagesInlineScript)
{
    Fixture fixture;
    auto const built = asset_tool::build_asset_table(fixture.dir.path());
    ASSERT_TRUE(built) << built.error();
    asset_tool::TableView const view(*built);
    auto const& table = view.table();
    auto const inline_hash = *asset_tool::sha256_source("\n\tstart();\n");

    // The hashes of the script files come first, in walk order, and the page's own inline script
    // is last. The policy header lists them in this order.
    auto const hashes = manifest::page_csp_hashes(table, "/home.html");
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_EQ(hashes[0].source, built->global_hashes[0]);
    EXPECT_EQ(hashes[1].source, built->global_hashes[1]);
    EXPECT_EQ(hashes[2].source, inline_hash);
    EXPECT_EQ(hashes[2].kind, manifest::CspHashKind::Script);

    // A file that is no page gets the global hashes only.
    EXPECT_EQ(manifest::page_csp_hashes(table, "/favicon.png").size(), 2u);
}

TEST(AssetTable, InlineScriptsAreThoseWithoutASource)
{
    struct Case {
        std::string_view html;
        std::vector<std::string_view> expected;
    };
    // Tag names match in any letter case, and the text between the tags is kept exactly, newlines
    // included. Only a real "src" attribute excludes a script, so "data-src" doesn't. "<scripts>"
    // and "<noscript>" are other tags, and a script without an end tag yields nothing.
    Case const cases[] = {
        { "<script>a()</script>", { "a()" } },
        { "<SCRIPT type=\"module\">\n b()\n</Script>", { "\n b()\n" } },
        { "<script src=\"./x.js\"></script><script>c()</script>", { "c()" } },
        { "<script data-src=\"y\">d()</script>", { "d()" } },
        { "<scripts>no</scripts><noscript>e</noscript>", {} },
        { "<script>unterminated", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(asset_tool::inline_scripts(c.html), c.expected);
    }
}

TEST(AssetTable, Sha256SourceHasTheCspForm)
{
    // SHA-256 of "abc", base64 with padding.
    EXPECT_EQ(*asset_tool::sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(AssetTable, AFolderThatDoesNotExistFailsTheBuild)
{
    testsupport::TempDir dir;
    // The path is inside the temporary folder but was never created; the build must report an
    // error and not give an empty table.
    EXPECT_FALSE(asset_tool::build_asset_table(dir.path() / "absent"));
}

TEST(AssetTable, TheEmbeddedTableFindsEachOfItsEntries)
{
    auto const& table = manifest::embedded_asset_table();
    ASSERT_FALSE(table.assets.entries.empty());
    std::size_t scripts = 0;
    for (auto const& entry : table.assets.entries) {
        SCOPED_TRACE(std::string(entry.path));
        // Addresses are compared, so the lookup must return this very entry and not another one
        // with equal content.
        EXPECT_EQ(manifest::find_entry(table.assets, entry.path), &entry);
        EXPECT_TRUE(manifest::find_asset(table, entry.path));
        // The bool adds 1 for a script and 0 otherwise, and the total must equal the number of
        // global hashes.
        scripts += entry.path.ends_with(".js");
    }
    EXPECT_EQ(table.global_hashes.size(), scripts);
    // The same rule of one pair for each five keys, rounded up, that the builder is tested for
    // above.
    EXPECT_EQ(table.assets.displacements.size(), (table.assets.entries.size() + 4) / 5);
    for (auto const& page : table.page_hashes.entries)
        EXPECT_EQ(manifest::find_entry(table.page_hashes, page.path), &page);
}

TEST(AssetTable, ACorruptStreamReadsAsNotFound)
{
    manifest::AssetEntry const entries[] = { { "/broken.js", "not brotli at all" } };
    // With one pair and one entry there is only pair 0 and slot 0 to choose, so zero displacements
    // work for whatever hash the path gets.
    manifest::Displacement const pairs[] = { { 0, 0 } };
    manifest::AssetTable table;
    table.assets = { pairs, entries, 1 };
    // The entry itself must be found, so that the failure below can only come from reading its
    // stream.
    ASSERT_NE(manifest::find_entry(table.assets, "/broken.js"), nullptr);
    EXPECT_FALSE(manifest::find_asset(table, "/broken.js"));
}
