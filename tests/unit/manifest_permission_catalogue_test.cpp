// The permissions the plugins publish, as the program carries them, and the check of the
// access list against them that the build runs.

#include "manifest/access_list.hpp"
#include "manifest/app_context.hpp"
#include "manifest/permission_catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using runtime::Json;
using runtime::PermissionCatalogue;

namespace {

// Works like the access list helper: a failed load is recorded and an empty catalogue returned, so
// the pointer can be dereferenced at once. Lookups with at() then throw, and gtest reports that as
// a failure of the test concerned.
std::shared_ptr<PermissionCatalogue const> program_catalogue()
{
    auto catalogue = velk::program_permission_catalogue();
    if (!catalogue)
        ADD_FAILURE() << catalogue.error();
    return catalogue ? *catalogue : std::make_shared<PermissionCatalogue const>();
}

// A list admitting `allow` (plugin name to its commands) from one group.
std::string list_admitting(std::string const& allow, std::string const& deny = "{}")
{
    // Both arguments are JSON text placed unquoted in the file, so they must be complete objects
    // such as {"fs": {"exists": ["A"]}}. Group A is the only group, and with no scopes defined a
    // grant has to be plain "A".
    return R"j({"groups": {"A": {"callers": ["local"], "windows": ["main"], "webviews": []}}, "allow": )j" + allow
        + R"j(, "deny": )j" + deny + R"j(, "scopes": {}, "global": {}})j";
}

} // namespace

TEST(PermissionCatalogue, EachPluginPublishesItsPermissionsAndSets)
{
    // The defaulted comparison lets a whole row be checked with one EXPECT_EQ. gtest has no
    // printer for this type, which is why that check streams the fields itself.
    struct Counts {
        std::size_t allow;
        std::size_t deny;
        std::size_t other;
        std::size_t sets;
        std::size_t default_members;
        bool operator==(Counts const&) const = default;
    };
    // The columns add up to the totals checked at the end: 229 allow, 230 deny and 84 other
    // permissions make 543, and fs alone holds the 151 sets. A change in a plugin's row must
    // therefore be carried into the totals too.
    std::map<std::string, Counts> const expected {
        { "autostart", { 3, 3, 0, 0, 3 } },
        { "clipboard-manager", { 6, 6, 0, 0, 0 } },
        { "core", { 0, 0, 0, 0, 9 } },
        { "core:app", { 14, 14, 0, 0, 7 } },
        { "core:event", { 4, 4, 0, 0, 4 } },
        { "core:image", { 5, 5, 0, 0, 5 } },
        { "core:menu", { 22, 22, 0, 0, 22 } },
        { "core:path", { 8, 8, 0, 0, 8 } },
        { "core:resources", { 1, 1, 0, 0, 1 } },
        { "core:tray", { 11, 11, 0, 0, 11 } },
        { "core:webview", { 18, 18, 0, 0, 4 } },
        { "core:window", { 76, 76, 0, 0, 26 } },
        { "deep-link", { 4, 4, 0, 0, 1 } },
        { "dialog", { 5, 5, 0, 0, 5 } },
        { "fs", { 25, 27, 84, 151, 3 } },
        { "log", { 1, 1, 0, 0, 1 } },
        { "notification", { 16, 16, 0, 0, 16 } },
        { "opener", { 4, 3, 0, 0, 3 } },
        { "process", { 2, 2, 0, 0, 2 } },
        { "updater", { 4, 4, 0, 0, 4 } },
    };
    auto const catalogue = program_catalogue();
    std::map<std::string, Counts> counted;
    std::size_t permissions = 0;
    std::size_t sets = 0;
    for (auto const& [key, manifest] : *catalogue) {
        Counts counts {};
        for (auto const& [id, permission] : manifest.permissions) {
            EXPECT_EQ(permission.identifier, id);
            // Sorted by the prefix of the identifier, not by what the permission does. In fs,
            // "create-app-specific-dirs" allows commands but has neither prefix, so it counts as
            // other.
            if (id.starts_with("allow-"))
                ++counts.allow;
            else if (id.starts_with("deny-"))
                ++counts.deny;
            else
                ++counts.other;
        }
        counts.sets = manifest.sets.size();
        counts.default_members = manifest.default_set.members.size();
        EXPECT_EQ(manifest.default_set.identifier, "default");
        EXPECT_EQ(manifest.default_set.description, "");
        counted[key] = counts;
        permissions += manifest.permissions.size();
        sets += manifest.sets.size();
    }
    // Walks the expected rows so that a missing plugin is named. A plugin present only in the
    // catalogue would go unnoticed here, and the size comparison after the loop is what catches
    // it.
    for (auto const& [key, counts] : expected) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(counted.contains(key));
        auto const& got = counted.at(key);
        EXPECT_EQ(got, counts) << "allow " << got.allow << ", deny " << got.deny << ", other " << got.other << ", sets "
                               << got.sets << ", default " << got.default_members;
    }
    EXPECT_EQ(counted.size(), expected.size());
    EXPECT_EQ(permissions, 543u);
    EXPECT_EQ(sets, 151u);
}

TEST(PermissionCatalogue, PermissionsAllowOrDenyTheirCommands)
{
    auto const catalogue = program_catalogue();
    // A permission can allow several commands, as "allow-write-file" does, and can name a scope
    // permission among them, as "create-app-specific-dirs" does with "scope-app-index". Rows with
    // two empty lists stand for permissions that must exist yet neither allow nor deny a command.
    struct Case {
        char const* plugin;
        char const* permission;
        std::vector<std::string> allow;
        std::vector<std::string> deny;
    } const cases[] = {
        { "core:window", "allow-toggle-maximize", { "toggle_maximize" }, {} },
        { "core:window", "deny-set-title", {}, { "set_title" } },
        { "core:app", "allow-runtime-version", { "runtime_version" }, {} },
        { "fs", "allow-read-text-file-lines", { "read_text_file_lines", "read_text_file_lines_next" }, {} },
        { "fs", "allow-write-file", { "write_file", "open", "write" }, {} },
        { "fs", "deny-webview-data-linux", {}, {} },
        { "fs", "create-app-specific-dirs", { "mkdir", "scope-app-index" }, {} },
        { "notification", "allow-notify", { "notify" }, {} },
        { "opener", "allow-default-urls", {}, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + c.permission);
        auto const& permissions = catalogue->at(c.plugin).permissions;
        auto found = permissions.find(c.permission);
        // Has to be fatal, because the iterator is dereferenced right after it.
        ASSERT_NE(found, permissions.end());
        EXPECT_EQ(found->second.allow, c.allow);
        EXPECT_EQ(found->second.deny, c.deny);
    }
    auto const& urls = catalogue->at("opener").permissions.at("allow-default-urls");
    // The scope is optional, so its presence is asserted before it is read.
    ASSERT_TRUE(urls.scope);
    // Wrapping the vector in Json gives an array that can be compared with parsed text. The order
    // of the four addresses counts.
    EXPECT_EQ(Json(urls.scope->allow), Json::parse(R"([{"url": "mailto:*"}, {"url": "tel:*"}, {"url": "http://*"}, {"url": "https://*"}])"));
    EXPECT_TRUE(urls.scope->deny.empty());
}

TEST(PermissionCatalogue, DefaultSets)
{
    auto const catalogue = program_catalogue();
    using Members = std::vector<std::string>;
    // Members of another plugin's sets are written with that plugin's key in front:
    // "core:path:default" is the set "default" of "core:path". Members without such a prefix, as
    // in fs below, belong to the plugin itself.
    EXPECT_EQ(catalogue->at("core").default_set.members,
        (Members { "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
            "core:app:default", "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default" }));
    // A set may contain another set: "deny-default" is not a permission but a set of fs, whose two
    // members are checked next.
    EXPECT_EQ(catalogue->at("fs").default_set.members,
        (Members { "create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default" }));
    EXPECT_EQ(catalogue->at("fs").sets.at("deny-default").members,
        (Members { "deny-webview-data-linux", "deny-webview-data-windows" }));
    EXPECT_EQ(catalogue->at("opener").default_set.members,
        (Members { "allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls" }));
    EXPECT_EQ(catalogue->at("deep-link").default_set.members, Members { "allow-get-current" });
    EXPECT_TRUE(catalogue->at("clipboard-manager").default_set.members.empty());

    // The commands the window's default set allows are those the access list grants twice.
    auto const& window = catalogue->at("core:window");
    // Collects the commands behind the default set. Each member is looked up among the
    // permissions, so a nested set would make at() throw. Duplicates are kept, so a command
    // allowed by two members would appear twice and break the final comparison.
    std::vector<std::string> allowed;
    for (auto const& member : window.default_set.members) {
        auto const& allow = window.permissions.at(member).allow;
        allowed.insert(allowed.end(), allow.begin(), allow.end());
    }
    std::ranges::sort(allowed);
    auto const acl = velk::program_access_list();
    ASSERT_TRUE(acl) << acl.error();
    auto const& granted = (*acl)->tables().allowed;
    // The entry count of "close" serves as the unit for a single grant, so the test need not fix
    // how many entries that is. A command with twice as many counts as granted twice.
    auto const once = granted.at("plugin:window|close").size();
    std::vector<std::string> granted_twice;
    for (auto const& [key, entries] : granted) {
        // "toggle_maximize" is left out because its list also holds the entry for a remote caller,
        // which adds to the size without being a second grant to the program's own pages.
        if (key.starts_with("plugin:window|") && entries.size() == 2 * once && key != "plugin:window|toggle_maximize")
            granted_twice.push_back(key.substr(key.find('|') + 1));
    }
    // Only the left side was sorted. The right side relies on the access list being walked in key
    // order, which equals command order here because all these keys share one prefix.
    EXPECT_EQ(allowed, granted_twice);
}

TEST(PermissionCatalogue, FileSystemScopesForEveryFolderName)
{
    std::vector<std::string> const names { "app", "appcache", "appconfig", "appdata", "applocaldata", "applog", "audio",
        "cache", "config", "data", "desktop", "document", "download", "exe", "font", "home", "localdata", "log", "picture",
        "public", "resource", "runtime", "temp", "template", "video" };
    // Guards the list above: with a name dropped by mistake, the loop would simply check less and
    // still pass.
    ASSERT_EQ(names.size(), 25u);
    auto const catalogue = program_catalogue();
    auto const& fs = catalogue->at("fs");
    // Returns the paths of a scope permission as a JSON array, or a null value when the permission
    // or its scope is absent. Null never equals the expected arrays, so the comparison fails
    // without a bad dereference. It also checks that such a permission carries nothing but allowed
    // paths.
    auto paths = [&](std::string const& id) {
        auto found = fs.permissions.find(id);
        EXPECT_NE(found, fs.permissions.end()) << id;
        if (found == fs.permissions.end() || !found->second.scope)
            return Json();
        EXPECT_TRUE(found->second.allow.empty() && found->second.deny.empty()) << id;
        EXPECT_TRUE(found->second.scope->deny.empty()) << id;
        Json out = Json::array();
        for (auto const& value : found->second.scope->allow)
            out.push_back(value.at("path"));
        return out;
    };
    for (auto const& name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> variables { "$" + name };
        // Turns "$appcache" into "$APPCACHE"; the dollar sign is unaffected. The parameter is
        // unsigned char because toupper is undefined for negative values other than EOF.
        std::ranges::transform(variables[0], variables[0].begin(), [](unsigned char c) { return std::toupper(c); });
        // "app" is the one name that stands for several folders. Its plain scope therefore has ten
        // paths, two for each of the five variables, where every other name has two.
        if (name == "app")
            variables = { "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG" };
        Json folder = Json::array(), index = Json::array(), recursive = Json::array();
        for (auto const& variable : variables) {
            folder.push_back(variable), folder.push_back(variable + "/*");
            index.push_back(variable);
            recursive.push_back(variable), recursive.push_back(variable + "/**");
        }
        EXPECT_EQ(paths("scope-" + name), folder);
        EXPECT_EQ(paths("scope-" + name + "-index"), index);
        EXPECT_EQ(paths("scope-" + name + "-recursive"), recursive);

        // Describes how a set's name maps to its two members. For "home", the suffix
        // "-read-recursive" gives "allow-home-read-recursive", made of "read-all" and
        // "scope-home-recursive". The "-meta" row is the irregular one: it uses the "-index"
        // scope, not the plain one.
        struct Set {
            std::string suffix;
            std::string group;
            std::string scope;
        } const sets[] = {
            { "-meta", "read-meta", "-index" },
            { "-meta-recursive", "read-meta", "-recursive" },
            { "-read", "read-all", "" },
            { "-read-recursive", "read-all", "-recursive" },
            { "-write", "write-all", "" },
            { "-write-recursive", "write-all", "-recursive" },
        };
        // Six sets for each of 25 names make 150. Together with "deny-default" that accounts for
        // all 151 sets counted for fs.
        for (auto const& set : sets) {
            auto found = fs.sets.find("allow-" + name + set.suffix);
            ASSERT_NE(found, fs.sets.end()) << set.suffix;
            EXPECT_EQ(found->second.members, (std::vector<std::string> { set.group, "scope-" + name + set.scope }));
        }
    }
}

TEST(PermissionCatalogue, TheManifestCarriesItWithTheAccessList)
{
    auto context = velk::build_app_context();
    ASSERT_TRUE(context) << context.error();
    // The tables hold a function that yields the catalogue, not the catalogue itself, so it is
    // tested for being set before it is called.
    auto const& source = context->acl->tables().catalogue;
    ASSERT_TRUE(source);
    auto catalogue = source();
    ASSERT_TRUE(catalogue) << catalogue.error();
    // One for each row of the table of counts in the first test of the catalogue.
    EXPECT_EQ((*catalogue)->size(), 20u);
    // Made once, on first use, and the same for whoever asks.
    EXPECT_EQ(*source(), *catalogue);
    EXPECT_EQ(velk::to_runtime_context(*context).acl, context->acl);
}

TEST(AccessListCheck, TheProgramsListNamesOnlyWhatThePluginsPublish)
{
    auto const acl = velk::program_access_list();
    ASSERT_TRUE(acl) << acl.error();
    // The same check that guards the program's own data. Its error text is streamed on failure, so
    // the offending keys can be read straight from the test output.
    auto checked = velk::check_access_list((*acl)->tables(), *program_catalogue());
    EXPECT_TRUE(checked) << checked.error();
}

TEST(AccessListCheck, AMisspeltCommandOrScopeIsNamed)
{
    // Where a case has a correctly spelt neighbour, as with "minimize" beside "minimise", that one
    // must pass without a word, because the whole message is compared and not just its start.
    struct Case {
        char const* name;
        std::string allow;
        std::string deny;
        std::string fault;
    } const cases[] = {
        { "a misspelt command", R"j({"window": {"minimise": ["A"], "minimize": ["A"]}})j", "{}",
            "plugin:window|minimise: no permission of core:window allows \"minimise\" (it is no command or scope permission of that plugin)" },
        { "a misspelt scope permission", R"j({"fs": {"scope-app-indx": ["A"], "scope-app-index": ["A"]}})j", "{}",
            "plugin:fs|scope-app-indx: no permission of fs allows \"scope-app-indx\" (it is no command or scope permission of that plugin)" },
        { "an unknown plugin", R"j({"windows": {"close": ["A"]}})j", "{}", "plugin:windows|close: no plugin \"windows\" publishes permissions" },
        { "the core plugin by its catalogue key", R"j({"core:window": {"close": ["A"]}})j", "{}",
            "plugin:core:window|close: no plugin \"core:window\" publishes permissions" },
        { "a denied command", "{}", R"j({"fs": {"remvoe": ["A"]}})j",
            "plugin:fs|remvoe: no permission of fs allows \"remvoe\" (it is no command or scope permission of that plugin)" },
    };
    auto const catalogue = program_catalogue();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto acl = velk::parse_access_list(list_admitting(c.allow, c.deny));
        // Parsing must succeed even with misspelt names, since the parser looks only at the form
        // of the file. The names are judged afterwards by the check against the catalogue.
        ASSERT_TRUE(acl) << acl.error();
        auto checked = velk::check_access_list((*acl)->tables(), *catalogue);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.fault);
    }

    // Every fault is named, one a line.
    auto acl = velk::parse_access_list(list_admitting(R"j({"fs": {"reed_file": ["A"]}, "window": {"shwo": ["A"]}})j"));
    ASSERT_TRUE(acl) << acl.error();
    auto checked = velk::check_access_list((*acl)->tables(), *catalogue);
    ASSERT_FALSE(checked);
    // Two faults with a single newline between them, so the message has no line break at its end.
    EXPECT_EQ(std::ranges::count(checked.error(), '\n'), 1) << checked.error();
}

TEST(PermissionCatalogueFile, AMalformedFileNamesWhatIsWrong)
{
    // Each text is the value of the "plugins" member, completed in the loop below. Most cases
    // start from a plugin "p" with the single command "go" and break one thing, and the full
    // message is compared.
    struct Case {
        std::string plugins;
        std::string error;
    } const cases[] = {
        { R"j({"p": {"commands": ["go"], "defualt": []}})j", "permission catalogue: p: unknown member \"defualt\"" },
        { R"j({"p": {"commands": ["go"], "default": ["allow-og"]}})j",
            "permission catalogue: p set default: \"allow-og\" is neither a permission nor a set of the plugin" },
        { R"j({"p": {"commands": ["go"], "permissions": {"all": {"allow": ["og"]}}}})j",
            "permission catalogue: p permission all: \"og\" is neither a command nor a permission of the plugin" },
        { R"j({"p": {"commands": ["go"], "also_allows": {"og": ["go"]}}})j",
            "permission catalogue: p: \"also_allows\" names \"og\", which is not one of its commands" },
        { R"j({"p": {"commands": ["go"], "permissions": {"allow-go": {}}}})j",
            "permission catalogue: p: the permission \"allow-go\" is defined twice" },
        { R"j({"p": {"default": ["q:allow-go"]}, "q": {"commands": ["stop"]}})j",
            "permission catalogue: p set default: \"q:allow-go\" does not exist" },
        { R"j({"p": {"commands": "go"}})j", "permission catalogue: p: \"commands\" has the wrong type" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.plugins);
        auto parsed = velk::parse_permission_catalogue(R"j({"plugins": )j" + c.plugins + "}");
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
    }
    // The accepted counterpart: "p" refers to "q:default" although "q" comes later in the text and
    // defines no "default" of its own. References therefore do not depend on order, and a plugin
    // has a default set even when none is written.
    auto parsed = velk::parse_permission_catalogue(
        R"j({"plugins": {"p": {"commands": ["go"], "default": ["allow-go", "q:default"]}, "q": {"commands": ["stop"]}}})j");
    ASSERT_TRUE(parsed) << parsed.error();
    // The single command "go" yields two permissions, "allow-go" and "deny-go". That is why
    // defining "allow-go" by hand in the case above counts as a second definition.
    EXPECT_EQ((*parsed)->at("p").permissions.size(), 2u);
}
