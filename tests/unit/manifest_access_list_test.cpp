// The program's access list as its data file gives it, and how that file is read.

#include "manifest/access_list.hpp"

#include <velk/build_settings.hpp>

#include <gtest/gtest.h>

#include <map>

using runtime::Caller;
using runtime::Json;
using runtime::OriginKind;

namespace {

// Loads the list afresh for each test that asks. A load failure is recorded with ADD_FAILURE,
// since gtest's ASSERT macros cannot be used in a function that returns a value. The caller then
// gets an empty list instead of a null pointer, so it can dereference the result unchecked and
// fails at its own expectations.
std::shared_ptr<runtime::CommandAcl const> program_list()
{
    auto acl = velk::program_access_list();
    if (!acl)
        ADD_FAILURE() << acl.error();
    return acl ? *acl : std::make_shared<runtime::CommandAcl const>(runtime::CommandAcl::Tables {});
}

// A local caller whose webview and window share one label, as the program's own pages do when they
// ask for a command. The window name is the only part a test varies.
Caller shell_page(std::string const& window)
{
    return Caller { .webview_label = window, .window_label = window, .origin = OriginKind::Local,
        .url = "app://localhost/settings", .is_main_webview = true };
}

} // namespace

TEST(ProgramAccessList, NamesThePluginCommandsOfEveryPlugin)
{
    auto const acl = program_list();
    std::map<std::string, int> per_plugin;
    std::size_t entries = 0;
    for (auto const& [key, list] : acl->tables().allowed) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // Keys have the form plugin:NAME|COMMAND, and 7 is the length of "plugin:". For
        // "plugin:fs|exists" the bar is at 9, so substr(7, 2) gives "fs". The check for npos has
        // to come first, because the length is computed from the bar.
        auto bar = key.find('|');
        ASSERT_NE(bar, std::string::npos) << key;
        ++per_plugin[key.substr(7, bar - 7)];
        entries += list.size();
    }
    // Counts commands for each plugin, not grants, because the loop adds one per key. The numbers
    // add up to the 144 keys expected below, so a command added to the data file changes both this
    // table and that total.
    std::map<std::string, int> const expected {
        { "app", 7 }, { "autostart", 3 }, { "clipboard-manager", 1 }, { "deep-link", 2 }, { "dialog", 5 }, { "event", 4 },
        { "fs", 19 }, { "image", 5 }, { "log", 1 }, { "menu", 22 }, { "opener", 2 }, { "path", 8 }, { "process", 2 },
        { "resources", 1 }, { "tray", 11 }, { "updater", 4 }, { "webview", 12 }, { "window", 35 },
    };
    EXPECT_EQ(per_plugin, expected);
    EXPECT_EQ(acl->tables().allowed.size(), 144u);
    // Groups A and B grant the program's pages once each, group C twice (its pages and the
    // internal directory's).
    EXPECT_EQ(entries, 197u);
    EXPECT_TRUE(acl->tables().denied.empty());
}

TEST(ProgramAccessList, OnlyTheDirectoryMayToggleTheMainWindowFromOutside)
{
    auto const acl = program_list();
    std::vector<std::string> remote_keys;
    for (auto const& [key, list] : acl->tables().allowed) {
        for (auto const& entry : list) {
            // Local entries are skipped before the remote pattern is read, so the dereference
            // below is reached only for entries that are not local.
            if (entry.context.is_local())
                continue;
            remote_keys.push_back(key);
            EXPECT_EQ(entry.context.remote->source(), std::string("https://*.") + velk::build::directory_domain);
            // This must stop the test when the size is wrong, because the next line indexes the
            // first window.
            ASSERT_EQ(entry.windows.size(), 1u);
            EXPECT_EQ(entry.windows[0].source(), "main");
            EXPECT_TRUE(entry.webviews.empty());
        }
    }
    // One key is pushed for each remote entry, so this comparison proves two things: no other
    // command has a remote entry, and this command has exactly one.
    EXPECT_EQ(remote_keys, std::vector<std::string> { "plugin:window|toggle_maximize" });
}

TEST(ProgramAccessList, ScopesBoundFilesAndAddresses)
{
    auto const acl = program_list();
    auto const& scopes = acl->tables().scopes;
    // Scopes are looked up by the number that a grant written as GROUP(SCOPE) refers to. They run
    // from 1 to 5 here, so the at() calls below would throw if one were renumbered.
    ASSERT_EQ(scopes.size(), 5u);
    EXPECT_EQ(scopes.at(1).allow, (std::vector<Json> { { { "url", "https://*" } }, { { "url", "mailto:*" } }, { { "url", "tel:*" } } }));
    EXPECT_EQ(scopes.at(2).allow.size(), 3u);
    EXPECT_EQ(scopes.at(3).allow, (std::vector<Json> { { { "path", "$APPCONFIG/*" } } }));
    EXPECT_EQ(scopes.at(4).allow, (std::vector<Json> { { { "path", "$APPCONFIG" } }, { { "path", "$APPCONFIG/*" } } }));
    EXPECT_EQ(scopes.at(5).allow, (std::vector<Json> { { { "path", "$APPCONFIG" } } }));
    for (auto const& [id, scope] : scopes)
        EXPECT_TRUE(scope.deny.empty()) << id;
    ASSERT_EQ(acl->tables().global_scopes.size(), 1u);
    // The order matters, since vectors compare element by element and this same list is appended
    // to the merged scope further down.
    std::vector<Json> const global { { { "path", "$APPCONFIG/*" } }, { { "path", "$APPCONFIG" } }, { { "path", "$RESOURCE" } },
        { { "path", "$RESOURCE/**" } } };
    EXPECT_EQ(acl->global_scope("fs").allow, global);
    EXPECT_TRUE(acl->global_scope("opener").allow.empty());

    // A shell page's exists call: scope 4 once (from the first of its three entries), then
    // the global scope.
    auto entries = acl->judge("plugin:fs|exists", shell_page("main"));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 3u);
    auto scope = runtime::AclGrant(acl, *entries).scope("fs");
    ASSERT_TRUE(scope);
    auto expected = scopes.at(4).allow;
    expected.insert(expected.end(), global.begin(), global.end());
    EXPECT_EQ(scope->allow, expected);
}

TEST(ProgramAccessList, GroupBAddsTheMainAndUpdaterWindowsOnly)
{
    auto const acl = program_list();
    auto const& entries = acl->tables().allowed.at("plugin:updater|check");
    // Entries are checked by position: index 1 is the second grant of the command, so reordering
    // the grants in the data file would break this test even if the rights stayed the same.
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[1].windows.size(), 2u);
    EXPECT_EQ(entries[1].windows[0].source(), "main");
    EXPECT_EQ(entries[1].windows[1].source(), "updater");
    EXPECT_TRUE(entries[1].webviews.empty());
}

TEST(AccessListFile, AMalformedFileNamesWhatIsWrong)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Builds a whole file around the parts a case varies, with empty "deny" and "global" members,
    // so that each case has a single fault. The raw strings use the delimiter j because grants
    // such as "A(x)" contain a parenthesis followed by a quote, which would end a plain raw
    // string.
    auto const file = [](std::string const& groups, std::string const& allow, std::string const& scopes = "{}") {
        return R"j({"groups": )j" + groups + R"j(, "allow": )j" + allow + R"j(, "deny": {}, "scopes": )j" + scopes
            + R"j(, "global": {}})j";
    };
    std::string const group = R"j({"A": {"callers": ["local"], "windows": ["main"], "webviews": []}})j";
    Case const cases[] = {
        { "[1, 2", "access list: the file: " },
        { file(group, R"j({"fs": {"exists": ["B"]}})j"), "access list: allow plugin:fs|exists: no group \"B\"" },
        { file(group, R"j({"fs": {"exists": ["A(x)"]}})j"), "access list: allow plugin:fs|exists: \"x\" is not a scope number" },
        { file(group, R"j({"fs": {"exists": ["A(4"]}})j"), "access list: allow plugin:fs|exists: \"A(4\" is not GROUP or GROUP(SCOPE)" },
        { file(group, R"j({"fs": {"exists": ["A(4)"]}})j"), "access list: plugin:fs|exists: scope 4 is not defined" },
        { file(group, R"j({"fs": {"exists": []}})j"), "access list: allow plugin:fs|exists: expected a list of grants" },
        { file(R"j({"A": {"callers": ["local"], "windows": ["tab_[1"], "webviews": []}})j", "{}"),
            "access list: group A: invalid glob pattern \"tab_[1\": unterminated bracket expression" },
        { file(R"j({"A": {"callers": ["http//x"], "windows": [], "webviews": []}})j", "{}"),
            "access list: group A: invalid URL pattern \"http//x\": expected SCHEME://HOST" },
        { file(R"j({"A": {"callers": ["local"], "windows": [], "webviews": [], "extra": 1}})j", "{}"),
            "access list: group A: unknown member \"extra\"" },
        { file(R"j({"A": {"callers": [], "windows": [], "webviews": []}})j", "{}"), "access list: group A: no callers" },
        { file(group, "{}", R"j({"1": {"allow": []}})j"), "access list: scope 1: missing \"deny\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = velk::parse_access_list(c.text);
        ASSERT_FALSE(parsed);
        // Only the start of the message is compared, because the first case goes on with text
        // about the broken JSON that is not fixed here.
        EXPECT_TRUE(parsed.error().starts_with(c.error)) << parsed.error();
    }
    // The counterpart to the failing cases: the same shape is accepted once scope 1 is defined
    // with both its lists, and one command may name the same group with and without a scope.
    EXPECT_TRUE(velk::parse_access_list(file(group, R"j({"fs": {"exists": ["A(1)", "A"]}})j", R"j({"1": {"allow": [], "deny": []}})j")));
}
