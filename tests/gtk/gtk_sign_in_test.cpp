// The sign-in web view in a real window, driven by a page through the real command
// dispatcher: placed below the title bar, its authorisation request kept from the network
// and handed to the page; and cookies of the real engine saved and restored with their
// attributes.

#include "gtk_session.hpp"

#include "commands/invoke_handler.hpp"
#include "cookie_manager/cookie_commands.hpp"
#include "login_webview/login_commands.hpp"
#include "login_webview/login_webview_state.hpp"

#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace gtktest {
namespace {

// Two tests share the one running application and its web view "main". In the first, a page's
// script sends commands that the session hands to the program's dispatcher, and the pages answer
// through "report", which the test waits for before it looks at the view itself. The second needs
// no page script: it calls the cookie functions directly and compares what the engine holds before
// and after. Both leave the program's state changed as they go, so the order of steps within each
// test matters.
bool has_kind(Report const& report, std::string const& kind)
{
    // A page may report anything, so the object check comes first: value() looks up a key and is
    // meant for objects only.
    return report.payload.is_object() && report.payload.value("kind", "") == kind;
}

// Returns a copy, so the result outlives the list; callers pass a temporary list. Only the name is
// compared, and the first match wins.
std::optional<runtime::Cookie> find(std::vector<runtime::Cookie> const& cookies, std::string const& name)
{
    auto it = std::find_if(cookies.begin(), cookies.end(), [&](auto const& c) { return c.name == name; });
    if (it == cookies.end())
        return std::nullopt;
    return *it;
}

// The redirect_uri is percent-encoded and stands before state, so the test can see that it alone
// is rewritten and that the parameters around it survive.
constexpr char const authorize[] = "https://sts.velkcloud.example/connect/authorize?client_id=portal"
                                   "&redirect_uri=https%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=st1";

// The page in "main" opens the sign-in view, the portal page in that view moves on to the
// authorisation address, and the event that results comes back to "main", which reports it.
TEST(GtkSignIn, SignInViewSitsBelowTheTitleBarAndHandsTheAuthorisationRequestOver)
{
    auto& session = Session::get();
    auto const& app = session.app();
    app.manage(std::make_shared<velk::LoginWebviewState>());
    // The handlers stay in the session after this test has ended, so each one captures its own
    // copy of the application.
    for (auto const* command : { "create_login_webview", "show_login_webview", "get_login_redirect_state", "close_login_webview" })
        session.on_command(command, [app](runtime::Invoke& call) { velk::invoke_handler(app, call); });

    // The page listens before it creates the view, so the event cannot come before its listener.
    // Sizes are multiplied by devicePixelRatio: an inner area of 800 by 600 at ratio 1 asks for
    // 800 by 560 below the bar. A failure is reported too, so the test ends with its text instead
    // of running into the time limit.
    session.add_page("/sign-in.html", R"(<!doctype html><body style='margin:0;background:#e0e0e0'>
        <div style='height:40px;background:#202020;color:white;font:16px sans-serif;line-height:40px;padding-left:8px'>title bar</div>
        <script>
        const velk = window.__VELK__;
        const report = (payload) => velk.invoke('report', payload);
        velk.listen('login-external-redirect', (e) => report({ kind: 'external', payload: e.payload })).then(async () => {
            const scale = devicePixelRatio;
            await velk.invoke('create_login_webview', { windowLabel: 'main', initialUrl: 'app://localhost/portal.html',
                x: 0, y: 40, width: Math.round(innerWidth * scale), height: Math.round((innerHeight - 40) * scale) });
            await velk.invoke('show_login_webview');
            report({ kind: 'created' });
        }).catch((e) => report({ kind: 'failed', error: String(e) }));
        </script></body>)");
    // The portal reports first and leaves 200 ms later, so that its report is on its way before
    // the page tries to go.
    session.add_page("/portal.html", std::string(R"(<!doctype html><body style='margin:0;background:#c03030;color:white'>
        <h2 style='margin:8px'>portal in the sign-in view</h2><script>
        window.__VELK__.invoke('report', { kind: 'portal' });
        setTimeout(() => { location.href = ')") + authorize + R"('; }, 200);
        </script></body>)");
    // Navigation comes last, as the page asks for its commands and for the portal page as soon as
    // it runs.
    ASSERT_TRUE(app.get_webview("main")->navigate("/sign-in.html"));

    auto created = session.wait_report([](Report const& r) { return has_kind(r, "created") || has_kind(r, "failed"); });
    ASSERT_TRUE(created);
    ASSERT_TRUE(has_kind(*created, "created")) << created->payload.dump();
    // The web view's label is checked as well: the same page loaded in "main" would not count.
    ASSERT_TRUE(session.wait_report([](Report const& r) { return has_kind(r, "portal") && r.webview == "velk-login"; }));
    auto view = app.get_webview("velk-login");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->position()->y, 40);
    EXPECT_EQ(view->is_visible(), runtime::Result<bool>(true));

    auto external = session.wait_report([](Report const& r) { return has_kind(r, "external"); });
    ASSERT_TRUE(external);
    // The first "payload" is the event's, wrapped by the page's report. Only the scheme inside
    // redirect_uri differs: https%3A%2F%2F has become velk-qv-desktop%3A%2F%2F.
    EXPECT_EQ(external->payload["payload"]["modifiedUrl"],
        "https://sts.velkcloud.example/connect/authorize?client_id=portal"
        "&redirect_uri=velk-qv-desktop%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=st1");
    // The state keeps the address in decoded form, unlike the query it was taken from.
    EXPECT_EQ(external->payload["payload"]["state"]["originalRedirectUri"], "https://portal.velk.example/signin-oidc");
    // The request never left: the view still shows the portal.
    EXPECT_EQ(view->url(), runtime::Result<std::string>("app://localhost/portal.html"));

    auto const shot = shot_file("sign-in-shot");
    std::filesystem::remove(shot);
    EXPECT_EQ(shell(screenshot_command(shot)), 0);

    // A second create replaces the view and forgets the hand-over.
    ASSERT_TRUE(velk::create_login_webview(app, { "main", "app://localhost/index.html", 0, 40, 300, 200 }));
    // 300 is the width given to the second create; the first view had the page's full width.
    EXPECT_EQ(app.get_webview("velk-login")->size()->width, 300u);
    EXPECT_FALSE(velk::get_login_redirect_state(app));
    ASSERT_TRUE(velk::close_login_webview(app));
    EXPECT_FALSE(app.get_webview("velk-login"));
}

// A round trip through the file: set two cookies, save, empty the engine, restore and compare. The
// two differ in each attribute, so a value that is fixed or swapped on the way shows up.
TEST(GtkSignIn, CookiesOfTheEngineAreSavedAndRestoredWithTheirAttributes)
{
    auto& session = Session::get();
    auto const& app = session.app();
    auto main = app.get_webview("main");
    ASSERT_TRUE(main);
    // Seconds since the epoch, one hour ahead, because an engine drops a cookie whose time has
    // passed. The value is kept for an exact comparison after the restore.
    auto expires = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
    ASSERT_TRUE(main->set_cookie({ .name = "velk_session", .value = "s3cr3t", .domain = ".velk.example", .path = "/",
        .expires = expires, .secure = true, .http_only = true, .same_site = "Strict" }));
    // With no expiry this is a session cookie, and without a leading dot its domain names a single
    // host.
    ASSERT_TRUE(main->set_cookie({ .name = "velk_pref", .value = "dark", .domain = "crm.velk.example", .path = "/app",
        .expires = std::nullopt, .secure = false, .http_only = false, .same_site = "None" }));

    ASSERT_TRUE(velk::save_cookies(app));
    auto file = session.root() / "config" / "saved_cookies.json";
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must be recognised as protected data, and the cookie's value must not be readable
    // in it.
    EXPECT_TRUE(runtime::is_protected_data(content));
    EXPECT_EQ(content.find("s3cr3t"), std::string::npos);

    auto before = main->cookies();
    ASSERT_TRUE(before);
    // Cookies are deleted one by one because clear_cookies, as the end of the test checks, also
    // removes the file that the restore needs.
    for (auto const& cookie : *before)
        ASSERT_TRUE(main->delete_cookie(cookie));
    // With the cookie gone from the engine, finding it later can only be the work of the restore.
    ASSERT_FALSE(find(*main->cookies(), "velk_session"));

    auto restored = velk::restore_cookies(app);
    ASSERT_TRUE(restored) << restored.error();
    // rfind with position 0 matches at the start only, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(restored->rfind("Restored ", 0), 0u) << *restored;
    auto cookies = main->cookies();
    ASSERT_TRUE(cookies);
    auto session_cookie = find(*cookies, "velk_session");
    ASSERT_TRUE(session_cookie);
    EXPECT_EQ(session_cookie->value, "s3cr3t");
    EXPECT_EQ(session_cookie->domain, ".velk.example");
    EXPECT_EQ(session_cookie->expires, expires);
    EXPECT_TRUE(session_cookie->secure);
    EXPECT_TRUE(session_cookie->http_only);
    EXPECT_EQ(session_cookie->same_site, "Strict");
    auto pref = find(*cookies, "velk_pref");
    ASSERT_TRUE(pref);
    EXPECT_EQ(pref->path, "/app");
    // A missing expiry must come back missing, not as a zero or some other time.
    EXPECT_FALSE(pref->expires);
    EXPECT_EQ(pref->same_site, "None");

    ASSERT_TRUE(velk::clear_cookies(app));
    EXPECT_FALSE(find(*main->cookies(), "velk_session"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace gtktest
