// Judging a call against an access list, and the scopes an admitted call carries.

#include "runtime/acl.hpp"

#include <gtest/gtest.h>

using runtime::AclEntry;
using runtime::CallerContext;
using runtime::Caller;
using runtime::CommandAcl;
using runtime::Json;
using runtime::OriginKind;

namespace {

// The compile result is dereferenced without a check, so callers must pass only patterns that
// compile.
std::vector<runtime::LabelGlob> globs(std::vector<std::string> const& sources)
{
    std::vector<runtime::LabelGlob> out;
    for (auto const& source : sources)
        out.push_back(*runtime::LabelGlob::compile(source));
    return out;
}

// An empty window or web-view list gives that side no globs, so that label can't admit a call.
// Leaving out the scope gives an entry that admits a call but carries no command scope.
AclEntry entry(CallerContext context, std::vector<std::string> windows, std::vector<std::string> webviews,
    std::optional<std::uint64_t> scope = std::nullopt)
{
    return AclEntry { .scope_id = scope, .windows = globs(windows), .webviews = globs(webviews), .context = std::move(context) };
}

CallerContext remote(std::string const& pattern)
{
    return CallerContext::remote_matching(*runtime::UrlPattern::compile(pattern));
}

// Window and web view share one label here, so a web-view glob such as "*" is tested against the
// window's own name.
Caller shell_page(std::string const& window)
{
    return Caller { .webview_label = window, .window_label = window, .origin = OriginKind::Local,
        .url = "app://localhost/home", .is_main_webview = true };
}

// The window and web-view labels are separate, so a row can match on one and miss on the other.
// The URL is what a remote entry's address pattern is tested against.
Caller hosted_page(std::string const& window, std::string const& webview, std::string const& url)
{
    return Caller { .webview_label = webview, .window_label = window, .origin = OriginKind::Remote, .url = url,
        .is_main_webview = false };
}

// A small list: "plugin:x|open" for shell pages anywhere (scope 1) and for remote https
// pages in "main" only; "plugin:x|close" for shell pages in tab web views only.
std::shared_ptr<CommandAcl const> small_list()
{
    CommandAcl::Tables tables;
    // The "*" in the web-view list admits a local page in a window that the window list doesn't
    // name, such as "detached_1".
    tables.allowed["plugin:x|open"].push_back(entry(CallerContext::local(), { "main", "settings" }, { "*" }, 1));
    // With no web-view globs, only the window label "main" can admit a remote page, whatever its
    // tab is called.
    tables.allowed["plugin:x|open"].push_back(entry(remote("https://*"), { "main" }, {}));
    tables.allowed["plugin:x|close"].push_back(entry(CallerContext::local(), {}, { "tab_*" }));
    // The first list holds what the scope allows and the second what it denies. The key 1 is the
    // scope id given to the local "open" entry above.
    tables.scopes[1] = { { Json { { "path", "/a" } } }, { Json { { "path", "/a/secret" } } } };
    // Global scopes are keyed by the plugin name alone, "x", and not by the full command.
    tables.global_scopes["x"] = { { Json { { "path", "/g" } } }, {} };
    // The list is handed out as a shared pointer because AclGrant takes it in that form, along
    // with pointers to its entries.
    return std::make_shared<CommandAcl const>(std::move(tables));
}

// A refusal becomes 0, so the case table can compare a plain count of the entries that admitted
// the call.
std::size_t admitted(CommandAcl const& acl, std::string const& command, Caller const& caller)
{
    auto entries = acl.judge(command, caller);
    return entries ? entries->size() : 0;
}

} // namespace

TEST(CommandAcl, AdmitsByContextAndEitherLabel)
{
    auto const acl = small_list();
    struct Case {
        std::string what;
        std::string command;
        Caller caller;
        std::size_t entries;
    };
    // In the first row "detached_1" misses both window globs but matches "*", while the remote
    // entry fails on context, giving 1. In the second row "*" would match "tab_1", but that entry
    // is for local pages only, so just the remote entry counts. The bare "open" finds nothing
    // because commands are looked up under their full "plugin:x|open" key.
    Case const cases[] = {
        { "shell page, web-view pattern *", "plugin:x|open", shell_page("detached_1"), 1 },
        { "https tab in main", "plugin:x|open", hosted_page("main", "tab_1", "https://a.example/"), 1 },
        { "https tab in another window", "plugin:x|open", hosted_page("detached_1", "tab_1", "https://a.example/"), 0 },
        { "http tab in main", "plugin:x|open", hosted_page("main", "tab_1", "http://a.example/"), 0 },
        { "unknown command", "plugin:x|other", shell_page("main"), 0 },
        { "own command", "open", shell_page("main"), 0 },
        { "window label misses, no web-view pattern", "plugin:x|close", shell_page("main"), 0 },
        // A local page is a window's main web view: its label is never a tab's.
        { "child on the local origin", "plugin:x|close",
            Caller { .webview_label = "tab_1", .window_label = "main", .origin = OriginKind::Local,
                .url = "app://localhost/home", .is_main_webview = false },
            0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(admitted(*acl, c.command, c.caller), c.entries);
    }
}

TEST(CommandAcl, ADenialThatMatchesTheCallerWins)
{
    CommandAcl::Tables tables;
    tables.allowed["plugin:x|open"].push_back(entry(CallerContext::local(), {}, { "*" }));
    tables.allowed["plugin:x|open"].push_back(entry(remote("https://*"), {}, { "*" }));
    // Both label lists are empty, yet the last check below expects a refusal: a denial applies on
    // its context alone, whereas an allowing entry needs a matching label.
    tables.denied["plugin:x|open"].push_back(entry(remote("https://*.bad.example"), {}, {}));
    CommandAcl const acl(std::move(tables));
    EXPECT_EQ(admitted(acl, "plugin:x|open", shell_page("main")), 1u);
    EXPECT_EQ(admitted(acl, "plugin:x|open", hosted_page("main", "tab_1", "https://good.example/")), 1u);
    EXPECT_EQ(admitted(acl, "plugin:x|open", hosted_page("main", "tab_1", "https://www.bad.example/")), 0u);
}

TEST(CommandAcl, TheCallCarriesItsCommandScopesThenTheGlobalScope)
{
    auto const acl = small_list();
    auto entries = acl->judge("plugin:x|open", shell_page("main"));
    // The entries are dereferenced next, so a refused call has to end the test here.
    ASSERT_TRUE(entries);
    runtime::AclGrant grant(acl, *entries);
    auto scope = grant.scope("x");
    ASSERT_TRUE(scope) << scope.error();
    // Order matters in this comparison: "/a" from scope 1 comes before "/g" from the global scope
    // of "x".
    EXPECT_EQ(scope->allow, (std::vector<Json> { { { "path", "/a" } }, { { "path", "/g" } } }));
    EXPECT_EQ(scope->deny, (std::vector<Json> { { { "path", "/a/secret" } } }));

    // An entry without a scope adds nothing; a plugin without a global scope has none.
    auto remote_entries = acl->judge("plugin:x|open", hosted_page("main", "tab_1", "https://a.example/"));
    ASSERT_TRUE(remote_entries);
    auto remote_scope = runtime::AclGrant(acl, *remote_entries).scope("y");
    ASSERT_TRUE(remote_scope);
    EXPECT_TRUE(remote_scope->allow.empty());
    EXPECT_TRUE(remote_scope->deny.empty());

    // An id named twice is taken twice.
    std::vector<AclEntry const*> twice { entries->front(), entries->front() };
    // Scope 1 allows one path, so two uses give 1 + 1 = 2 and repeated paths are not merged.
    EXPECT_EQ(acl->command_scope(twice)->allow.size(), 2u);
}

TEST(CommandAcl, AScopeTheListLacksIsNamedByItsId)
{
    CommandAcl::Tables tables;
    // Scope id 7 is given to the entry, but no scope is stored under it.
    tables.allowed["plugin:x|open"].push_back(entry(CallerContext::local(), {}, { "*" }, 7));
    auto acl = std::make_shared<CommandAcl const>(std::move(tables));
    auto entries = acl->judge("plugin:x|open", shell_page("main"));
    // The call is still admitted; the missing scope only comes to light when the grant's scope is
    // asked for.
    ASSERT_TRUE(entries);
    auto scope = runtime::AclGrant(acl, *entries).scope("x");
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error(), "missing command scope for key 7");
}

TEST(CommandAcl, ACallWithoutGrantHasAnEmptyScope)
{
    // A default call was never judged against a list, and the result must be an empty scope and
    // not an error.
    runtime::Invoke call;
    auto scope = runtime::call_scope(call, "fs");
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->allow.empty());
}
