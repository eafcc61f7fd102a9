// The file-system and opener plugins under the program's access list: the paths and
// addresses they act on are the ones its scopes name, judged as the file system resolves
// them.

#include "manifest/access_list.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/app.hpp"

#include <gtest/gtest.h>

using runtime::Json;
using testsupport::read_text;
using testsupport::write_text;

namespace {

namespace fs = std::filesystem;

// Sends file-system and opener commands as the page of the window "main" and compares each reply
// with the exact value or refusal expected. The fixture builds a test app whose context carries
// the program's access list, and derives its paths from that app's root, so files prepared on disk
// and paths named in calls agree. Tests that expect a refusal also look at the disk or at the
// recording system afterwards, because an error reply alone would not show that nothing happened.
// The last two tests build their own apps, one without a list and one with a small list written in
// place.
runtime::Context listed_context()
{
    auto context = testsupport::test_context();
    auto acl = velk::program_access_list();
    // The throw leaves the fixture's constructor, because the initializer of `t` calls this
    // function, so no test body runs against an app whose list failed to load.
    if (!acl)
        throw std::runtime_error(acl.error());
    context.acl = *acl;
    return context;
}

// GoogleTest constructs a new fixture object for each TEST_F, so a test starts with its own app
// and has to write the files it needs itself.
struct ScopedPluginTest : ::testing::Test {
    // The empty first argument means that no builder hook adds plugins here, so the test app
    // itself has to supply the two under test.
    testsupport::TestApp t { {}, listed_context() };

    // From the main window's own page.
    runtime::Reply call(std::string const& command, Json args = Json::object())
    {
        return t.driver().invoke("main", command, std::move(args));
    }
    // The names `config` and `resources` match the folders the recording system gives for
    // AppConfig and Resource; if they differed, paths built here would fall outside the scopes.
    fs::path config() const { return t.root() / "config"; }
    fs::path resources() const { return t.root() / "resources"; }
};

// Refusals arrive as a plain JSON string, compared in full, so a change in a message's wording
// shows up here. The checks don't abort, which lets the loops go on to their remaining cases.
void expect_error(runtime::Reply const& reply, std::string const& text)
{
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(text));
}

} // namespace

TEST_F(ScopedPluginTest, FsReadsWritesAndCreatesInsideItsScope)
{
    auto const settings = (config() / "app-settings.json").string();
    // The folder itself is within the scope of `mkdir`, not just what lies below it.
    ASSERT_TRUE(call("plugin:fs|mkdir", { { "path", config().string() } }).ok);
    // A missing file inside the scope is a normal answer of false, whereas a path outside the
    // scope gives an error text. Comparing the value tells the two apart.
    EXPECT_EQ(call("plugin:fs|exists", { { "path", settings } }).value, Json(false));
    ASSERT_TRUE(call("plugin:fs|write_text_file", { { "path", settings }, { "data", "{\"a\":1}" } }).ok);
    // Read from disk directly, so that a matching mistake in the plugin's write and read can't
    // hide itself.
    EXPECT_EQ(read_text(settings), "{\"a\":1}");
    EXPECT_EQ(call("plugin:fs|exists", { { "path", settings } }).value, Json(true));
    EXPECT_EQ(call("plugin:fs|read_text_file", { { "path", settings } }).value, Json("{\"a\":1}"));
    EXPECT_EQ(call("plugin:fs|exists", { { "path", config().string() } }).value, Json(true));
    // A trailing slash names the same folder and must not change how the path is judged.
    EXPECT_EQ(call("plugin:fs|exists", { { "path", config().string() + "/" } }).value, Json(true));

    // One folder below `resources` is still in scope for reading, while a file at the same depth
    // below `config` is refused in FsRefusesPathsOutsideItsScopeHoweverTheyGetThere.
    write_text(resources() / "lang" / "nl.json", "{\"hello\":\"hallo\"}");
    EXPECT_EQ(call("plugin:fs|read_text_file", { { "path", (resources() / "lang" / "nl.json").string() } }).value,
        Json("{\"hello\":\"hallo\"}"));
    EXPECT_EQ(call("plugin:fs|exists", { { "path", (resources() / "lang" / "de.json").string() } }).value, Json(false));
    // A link that stays inside the scope is followed.
    fs::create_symlink(resources() / "lang", resources() / "current");
    EXPECT_EQ(call("plugin:fs|read_text_file", { { "path", (resources() / "current" / "nl.json").string() } }).value,
        Json("{\"hello\":\"hallo\"}"));

    auto const missing = call("plugin:fs|read_text_file", { { "path", (config() / "absent.json").string() } });
    EXPECT_FALSE(missing.ok);
    // The test pins just the file name in this message and leaves the wording of the cause open.
    EXPECT_NE(missing.value.get<std::string>().find("absent.json"), std::string::npos);
    expect_error(call("plugin:fs|write_text_file", { { "path", (config() / "a.json").string() } }),
        "invalid args `data` for command `write_text_file`: command write_text_file missing required key data");
}

TEST_F(ScopedPluginTest, FsReadsInsideAKnownFolderNamedInTheCall)
{
    write_text(resources() / "lang" / "nl.json", "{\"hello\":\"hallo\"}");
    // This file really exists, so a refusal below can't be mistaken for a failed read.
    write_text(t.root() / "outside.txt", "secret");
    // With `baseDir` the path counts from that folder: `lang/nl.json` in `Resource` means
    // resources/lang/nl.json, the file written above.
    auto const in_resources = [](std::string path) { return Json { { "path", std::move(path) }, { "baseDir", "Resource" } }; };
    EXPECT_EQ(call("plugin:fs|read_text_file", in_resources("lang/nl.json")).value, Json("{\"hello\":\"hallo\"}"));
    EXPECT_EQ(call("plugin:fs|exists", in_resources("lang/de.json")).value, Json(false));
    // The folder and the path together are judged like any other path.
    expect_error(call("plugin:fs|read_text_file", in_resources("../outside.txt")),
        "forbidden path: " + (resources() / "../outside.txt").string());
    // Joining an absolute path to a folder with std::filesystem drops the folder, so `baseDir`
    // would lose its meaning. The call is therefore refused as a bad argument, before the message
    // could become a forbidden path.
    expect_error(call("plugin:fs|read_text_file", in_resources((t.root() / "outside.txt").string())),
        "invalid args `path` for command `read_text_file`: expected a path relative to Resource");
    // An unknown folder name is an error of its own; the relative path is not tried without the
    // folder.
    expect_error(call("plugin:fs|read_text_file", { { "path", "lang/nl.json" }, { "baseDir", "Nowhere" } }),
        "invalid args `baseDir` for command `read_text_file`: unknown directory Nowhere");
}

TEST_F(ScopedPluginTest, FsRefusesPathsOutsideItsScopeHoweverTheyGetThere)
{
    write_text(config() / "nested" / "deeper" / "x.json", "{}");
    write_text(config() / "inside.json", "{}");
    write_text(t.root() / "outside.txt", "secret");
    // Has the same folder and file name as a readable resource, so that the location reached
    // through `linked` is what sets it apart.
    write_text(t.root() / "elsewhere" / "lang" / "nl.json", "{\"planted\":1}");
    write_text(resources() / "lang" / "nl.json", "{}");
    fs::create_symlink(t.root() / "outside.txt", config() / "link.txt");
    // The target doesn't exist, so a write that followed this link would create nowhere.txt
    // outside the scope.
    fs::create_symlink(t.root() / "nowhere.txt", config() / "dangling.txt");
    fs::create_symlink(config() / "inside.json", config() / "alias.json");
    // Makes `config/up/outside.txt` look like a path below `config` although it resolves to
    // outside.txt in the root.
    fs::create_symlink(t.root(), config() / "up");
    fs::create_symlink(t.root() / "elsewhere" / "lang", resources() / "linked");

    struct Case {
        std::string command;
        std::string path;
    };
    // Most cases name an existing target, so the refusal comes from the scope and not from a
    // missing file. The path with the NUL gives its length, 31 = 12 + 1 + 18, because a plain C
    // string would end after `/inside.json`, which is a readable file. In `nope/../link.txt` the
    // folder `nope` doesn't exist, yet the path still leads to the link.
    Case const cases[] = {
        { "read_text_file", (config() / "nested" / "deeper" / "x.json").string() }, // two folders below
        { "read_text_file", (config() / "nested" / "x.json").string() },
        { "read_text_file", (config() / ".." / "outside.txt").string() },
        { "read_text_file", (config() / "link.txt").string() },                      // a link inside pointing out
        { "exists", (config() / "link.txt").string() },
        { "read_text_file", config().string() + "/nope/../link.txt" },               // behind a missing component
        { "exists", config().string() + "/nope/../link.txt" },
        { "read_text_file", (config() / "up" / "outside.txt").string() },           // a linked folder on the way
        { "read_text_file", (resources() / "linked" / "nl.json").string() },        // a linked folder under $RESOURCE
        { "exists", (resources() / "linked" / "nl.json").string() },
        { "read_text_file", config().string() + std::string("/inside.json\0/../../outside.txt", 31) }, // a NUL
        { "read_text_file", "/etc/passwd" },
        { "read_text_file", "config/app-settings.json" },
        { "read_text_file", "" },
        { "exists", (t.root() / "outside.txt").string() },
        { "write_text_file", (config() / "nested" / "x.json").string() },
        { "write_text_file", (config() / "link.txt").string() },
        { "write_text_file", (config() / "dangling.txt").string() },
        { "write_text_file", (config() / "alias.json").string() },                 // never through a link
        { "write_text_file", config().string() + "/../outside.txt" },
        { "write_text_file", config().string() + "/nope/../link.txt" },
        { "mkdir", (config() / "sub" / "deeper").string() },
        { "mkdir", (config() / "up" / "made").string() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command + " " + c.path);
        // `data` goes along with every command, so a write can't fail for a missing argument
        // instead of its path. The message repeats the path as the caller wrote it, with its `..`
        // parts and not the resolved target.
        expect_error(call("plugin:fs|" + c.command, { { "path", c.path }, { "data", "overwritten" } }),
            "forbidden path: " + c.path);
    }
    // The replies were refusals; these checks show that the disk agrees. A write through
    // `link.txt` would have changed outside.txt, one through `alias.json` would have changed
    // inside.json, and a `mkdir` through `up` would have left `made` in the root.
    EXPECT_EQ(read_text(t.root() / "outside.txt"), "secret");
    EXPECT_EQ(read_text(config() / "inside.json"), "{}");
    EXPECT_FALSE(fs::exists(t.root() / "nowhere.txt"));
    EXPECT_FALSE(fs::exists(t.root() / "made"));
    // A link from inside to inside reads.
    EXPECT_EQ(call("plugin:fs|read_text_file", { { "path", (config() / "alias.json").string() } }).value, Json("{}"));
}

TEST_F(ScopedPluginTest, OpenerOpensWhatItsScopeNames)
{
    for (auto const* url : { "https://example.com/order", "mailto:support@example.com", "tel:+31201234567",
             "HTTPS://example.com" }) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(call("plugin:opener|open_url", { { "url", url } }).ok);
    }
    // Besides foreign schemes this covers an allowed scheme with nothing behind it, a plain file
    // path, an address with a line break and the empty string.
    for (auto const* url : { "http://example.com", "file:///etc/passwd", "javascript:alert(1)", "velk-qv-desktop://x",
             "https:", "https://", "/usr/bin/xterm", "https://example.com/\nx", "" }) {
        SCOPED_TRACE(url);
        expect_error(call("plugin:opener|open_url", { { "url", url } }), std::string("Not allowed to open url ") + url);
    }
    // Holds the four accepted addresses in call order and as written, with the capitals of HTTPS
    // kept; an entry from the refused list would make the vectors differ.
    EXPECT_EQ(t.system().opened(), (std::vector<std::string> { "https://example.com/order", "mailto:support@example.com",
                                       "tel:+31201234567", "HTTPS://example.com" }));

    // The address is allowed, so the error can come from the system alone, and it reaches the page
    // unchanged.
    t.system().fail("open_url", "no handler");
    expect_error(call("plugin:opener|open_url", { { "url", "https://example.com" } }), "no handler");
}

TEST(UnlistedPlugins, FileAndAddressPluginsAllowNothingWithoutAList)
{
    // The default context carries no list. The commands still reach their plugins, as the plugins'
    // own messages show, but there is no scope that allows a path or an address.
    testsupport::TestApp t;
    write_text(t.root() / "config" / "a.json", "{}");
    auto const path = (t.root() / "config" / "a.json").string();
    expect_error(t.driver().invoke("main", "plugin:fs|read_text_file", { { "path", path } }), "forbidden path: " + path);
    expect_error(t.driver().invoke("main", "plugin:opener|open_url", { { "url", "https://example.com" } }),
        "Not allowed to open url https://example.com");
}

TEST(ScopeValues, AValueThePluginCannotReadIsReported)
{
    auto context = testsupport::test_context();
    // The number in `A(n)` picks an entry of `scopes`, so each command meets a different
    // unreadable value: `exists` the unknown folder in 1, `read_text_file` the bare string in 2,
    // `open_url` the unclosed bracket in 3.
    auto const list = velk::parse_access_list(R"j({
      "groups": { "A": { "callers": ["local"], "windows": [], "webviews": ["*"] } },
      "allow": { "fs": { "exists": ["A(1)"], "read_text_file": ["A(2)"] }, "opener": { "open_url": ["A(3)"] } },
      "deny": {},
      "scopes": {
        "1": { "allow": [{ "path": "$HOME/*" }], "deny": [] },
        "2": { "allow": ["just text"], "deny": [] },
        "3": { "allow": [{ "url": "https://[x" }], "deny": [] }
      },
      "global": {}
    })j");
    // Parsing has to succeed here: scope values are accepted as they stand, and the plugin that
    // reads them reports the problem when its command is called.
    ASSERT_TRUE(list) << list.error();
    context.acl = *list;
    testsupport::TestApp t({}, context);
    expect_error(t.driver().invoke("main", "plugin:fs|exists", { { "path", "/tmp" } }),
        "error deserializing scope: unknown folder $HOME in $HOME/*");
    expect_error(t.driver().invoke("main", "plugin:fs|read_text_file", { { "path", "/tmp" } }),
        "error deserializing scope: expected an object with a \"path\" string");
    expect_error(t.driver().invoke("main", "plugin:opener|open_url", { { "url", "https://a.example" } }),
        "error deserializing scope: invalid glob pattern \"https://[x\": unterminated bracket expression");
}
