// Who may send which plugin command, in the assembled program on the headless backend:
// the program's own pages, hosted pages in tabs of several windows and origins, a child web
// view that navigated to the app-local origin, and a window on the development address.

#include "lib/app_builder.hpp"
#include "manifest/app_context.hpp"

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/app.hpp"

#include <velk/build_settings.hpp>

#include <gtest/gtest.h>

#include <optional>

using runtime::Json;

namespace {

namespace fs = std::filesystem;

// A page on a subdomain of the configured directory domain, over https. The fixture opens it in
// two windows, so that the tests can tell the effect of the address from that of the window.
std::string const directory_page = std::string("https://people.") + velk::build::directory_domain + "/staff";

// Throws when the context does not build, which fails the test before any of its checks run. The
// empty setup hook is registered after configure_builder and simply reports success.
std::unique_ptr<testsupport::TestApp> start_program()
{
    auto context = velk::build_app_context();
    if (!context)
        throw std::runtime_error(context.error());
    return std::make_unique<testsupport::TestApp>(
        [](runtime::Builder& builder) {
            velk::configure_builder(builder);
            // The program's plugins and command dispatcher, without its start-up work.
            builder.setup([](runtime::App const&) { return runtime::Result<> {}; });
        },
        velk::to_runtime_context(*context));
}

// Each test gets a fresh program of its own: the member is initialised with the fixture, before
// SetUp, so windows and files left by one test do not reach the next.
struct AccessControl : ::testing::Test {
    std::unique_ptr<testsupport::TestApp> t = start_program();

    // Windows come before the child web views that are placed in them. "main" is not created here,
    // since the program is expected to bring it along.
    void SetUp() override
    {
        auto const& app = t->app();
        ASSERT_TRUE(app.create_window({ .label = "settings", .url = "/settings" }));
        ASSERT_TRUE(app.create_window({ .label = "detached_1", .url = "/window" }));
        ASSERT_TRUE(app.create_window({ .label = "detached_dev", .url = "http://localhost:5173/home" }));
        // The tabs vary one thing at a time: https against http and file addresses, an ordinary
        // host against the directory's, and one window against another. A row that fails in the
        // table below then points to the property that was judged wrongly.
        add_child("main", "tab_1", "https://apps.example/app");
        add_child("main", "tab_dir", directory_page);
        add_child("main", "tab_http", "http://apps.example/app");
        add_child("main", "tab_file", "file:///tmp/page.html");
        add_child("main", "tab_local", "https://apps.example/app");
        add_child("main", "velk-login", "https://portal.example/login");
        add_child("detached_1", "tab_2", "https://apps.example/other");
        add_child("detached_1", "tab_dir2", directory_page);
        // A hosted page that navigates to an app-local address is still a hosted page.
        t->driver().navigate_page("tab_local", "app://localhost/home");
        // The file must exist for the "exists" call to have something to find, and its exact text
        // is compared again after the refused writes and removals.
        testsupport::write_text(settings_file(), R"({"theme":"dark"})");
    }

    // A failed assertion here returns from this helper only; SetUp carries on and the failure is
    // still recorded.
    void add_child(std::string const& window, std::string const& label, std::string const& url)
    {
        ASSERT_TRUE(t->app().add_child_webview(window, { .label = label, .url = url }));
    }
    fs::path config() const { return t->root() / "config"; }
    fs::path settings_file() const { return config() / "app-settings.json"; }
};

// The text a caller gets when the access list turns a command down. For "plugin:fs|remove" it is
// "Command plugin:fs|remove not allowed by ACL". The tests compare it whole, so a change of
// wording in the program has to be made here too.
std::string refused(std::string const& command)
{
    return "Command " + command + " not allowed by ACL";
}

} // namespace

// Sends each command of a table as a given caller and compares the full answer. The expected texts
// separate the stages a call can stop at: refused by the access list, admitted but refused for its
// path or address, or admitted with nothing there to answer it.
TEST_F(AccessControl, EachCallerReachesWhatTheListGrantsIt)
{
    struct Case {
        std::string caller;
        std::string command;
        Json args;
        std::optional<std::string> error; // none: admitted and answered
    };
    auto const settings = settings_file().string();
    // One folder deeper than the settings file. Nothing creates this file, but the expected error
    // names a forbidden path, so the refusal must not depend on whether the file is there.
    auto const two_below = (config() / "a" / "b.json").string();
    // The rows run in order against one program, so an admitted call leaves its effect for the
    // rows after it. Calls that would end the program or close a window therefore appear only as
    // refusals. When adding a row, choose the expected text with care: "plugin menu not found"
    // says that the access list let the call through, while the text from refused() says that it
    // did not.
    Case const cases[] = {
        // The program's own pages.
        { "main", "plugin:window|minimize", Json::object(), std::nullopt },
        { "settings", "plugin:autostart|is_enabled", Json::object(), std::nullopt },
        { "main", "plugin:fs|exists", { { "path", settings } }, std::nullopt },
        { "main", "plugin:fs|exists", { { "path", "/etc/passwd" } }, "forbidden path: /etc/passwd" },
        { "main", "plugin:fs|read_text_file", { { "path", two_below } }, "forbidden path: " + two_below },
        { "main", "plugin:opener|open_url", { { "url", "http://apps.example/" } }, "Not allowed to open url http://apps.example/" },
        { "main", "plugin:fs|scope-app-index", Json::object(), "Command scope-app-index not found" },
        { "main", "plugin:window|set_title", { { "title", "x" } }, refused("plugin:window|set_title") },
        { "main", "plugin:fs|remove", { { "path", settings } }, refused("plugin:fs|remove") },
        { "main", "plugin:notification|notify", { { "title", "x" } }, refused("plugin:notification|notify") },
        // Admitted, but not built.
        { "main", "plugin:image|new", Json::object(), "plugin image not found" },
        { "main", "plugin:menu|new", Json::object(), "plugin menu not found" },
        { "main", "plugin:tray|new", Json::object(), "plugin tray not found" },
        { "main", "plugin:resources|close", Json::object(), "plugin resources not found" },
        // Hosted pages over https, in any window.
        { "tab_1", "plugin:event|listen", { { "event", "tab-opened" }, { "handler", 1 } }, refused("plugin:event|listen") },
        { "tab_2", "plugin:event|listen", { { "event", "tab-opened" }, { "handler", 1 } }, refused("plugin:event|listen") },
        { "tab_1", "plugin:fs|read_text_file", { { "path", settings } }, refused("plugin:fs|read_text_file") },
        { "tab_1", "plugin:fs|write_text_file", { { "path", settings }, { "data", "{}" } }, refused("plugin:fs|write_text_file") },
        { "tab_1", "plugin:process|exit", { { "code", 0 } }, refused("plugin:process|exit") },
        { "tab_1", "plugin:process|restart", Json::object(), refused("plugin:process|restart") },
        { "tab_1", "plugin:autostart|enable", Json::object(), refused("plugin:autostart|enable") },
        { "tab_1", "plugin:updater|download_and_install", Json::object(), refused("plugin:updater|download_and_install") },
        { "tab_1", "plugin:dialog|open", Json::object(), refused("plugin:dialog|open") },
        { "tab_1", "plugin:webview|create_webview_window", Json::object(), refused("plugin:webview|create_webview_window") },
        { "tab_1", "plugin:window|close", { { "label", "settings" } }, refused("plugin:window|close") },
        { "tab_1", "plugin:opener|open_url", { { "url", "https://apps.example/" } }, refused("plugin:opener|open_url") },
        { "velk-login", "plugin:fs|read_text_file", { { "path", settings } }, refused("plugin:fs|read_text_file") },
        // Only the internal directory may toggle the main window, and only from within it.
        { "tab_dir", "plugin:window|toggle_maximize", Json::object(), std::nullopt },
        { "tab_dir2", "plugin:window|toggle_maximize", Json::object(), refused("plugin:window|toggle_maximize") },
        { "tab_1", "plugin:window|toggle_maximize", Json::object(), refused("plugin:window|toggle_maximize") },
        { "tab_dir", "plugin:window|minimize", Json::object(), refused("plugin:window|minimize") },
        // Neither https nor local.
        { "tab_http", "plugin:window|minimize", Json::object(), refused("plugin:window|minimize") },
        { "tab_http", "plugin:window|toggle_maximize", Json::object(), refused("plugin:window|toggle_maximize") },
        { "tab_file", "plugin:log|log", { { "level", 3 }, { "message", "x" } }, refused("plugin:log|log") },
        { "detached_dev", "plugin:window|minimize", Json::object(), refused("plugin:window|minimize") },
        // A child web view on the app-local origin is no program page.
        { "tab_local", "plugin:window|minimize", Json::object(), refused("plugin:window|minimize") },
        { "tab_local", "plugin:fs|read_text_file", { { "path", settings } }, refused("plugin:fs|read_text_file") },
        // The program's own commands are judged by their own caller rules, never the list.
        { "tab_1", "toggle_maximize", Json::object(), std::nullopt },
        { "tab_http", "toggle_maximize", Json::object(), std::nullopt },
        { "tab_1", "get_app_config", Json::object(), "Command get_app_config may not be sent from this page" },
    };
    for (auto const& c : cases) {
        // Every row shares the same checks, so the trace is what names the caller, command and
        // arguments of one that fails.
        SCOPED_TRACE(c.caller + " " + c.command + " " + c.args.dump());
        auto const reply = t->driver().invoke(c.caller, c.command, c.args);
        // The message is compared as well as the flag, because a call that fails for another
        // reason, such as bad arguments, would otherwise pass as a refusal.
        if (c.error) {
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, Json(*c.error));
        } else {
            EXPECT_TRUE(reply.ok) << reply.value.dump();
        }
    }
    // What the refused calls would have done did not happen.
    EXPECT_EQ(testsupport::read_text(settings_file()), R"({"theme":"dark"})");
    // Each check answers to refused rows above: no exit code for "process|exit", the settings
    // window still open after "window|close", nothing opened for the two "open_url" calls, and no
    // restart for "process|restart".
    EXPECT_FALSE(t->driver().exit_code());
    EXPECT_TRUE(t->driver().window("settings"));
    EXPECT_TRUE(t->system().opened().empty());
    EXPECT_EQ(t->system().restarts(), 0);
}

// Tries to send events from a hosted tab to the program's own windows, checks that none arrives,
// and then sends one of them from the main window to show that the route itself works.
TEST_F(AccessControl, AHostedPageCannotForgeEventsForOtherWindows)
{
    // Each forged event has a listener before it is sent. Without one, an empty event list would
    // prove nothing, as nobody would have been waiting for the event.
    t->driver().listen("settings", "deep-link://new-url");
    t->driver().listen("settings", "tab-opened");
    t->driver().listen("main", "navigate-to-welcome");
    struct Case {
        std::string command;
        Json args;
    };
    // Covers both ways to send, to everyone and to a named target, and payloads that are a string,
    // an object and null. The first entry is used again at the end of the test with a permitted
    // caller.
    Case const forged[] = {
        { "plugin:event|emit", { { "event", "deep-link://new-url" }, { "payload", "velk-qv-desktop://callback?code=forged" } } },
        { "plugin:event|emit_to", { { "target", "settings" }, { "event", "tab-opened" }, { "payload", { { "id", "tab_9" } } } } },
        { "plugin:event|emit", { { "event", "navigate-to-welcome" }, { "payload", nullptr } } },
    };
    for (auto const& c : forged) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto const reply = t->driver().invoke("tab_1", c.command, c.args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, Json(refused(c.command)));
    }
    // Pending work has to finish before the lists are read; an event still on its way would let
    // the checks for emptiness pass too early.
    t->driver().wait_idle();
    EXPECT_TRUE(t->driver().webview("settings")->events.empty());
    EXPECT_TRUE(t->driver().webview("main")->events.empty());

    // The program's own pages still talk to each other.
    ASSERT_TRUE(t->driver().invoke("main", "plugin:event|emit", forged[0].args).ok);
    // The same arguments that were refused for "tab_1" arrive when "main" sends them, so the
    // refusal came from the caller and not from the event or its listener.
    ASSERT_TRUE(t->driver().wait_for_event("settings", "deep-link://new-url"));
}

// Looks at the script text given to each page. The bridge object is expected in all of them, but
// plugin scripts only in the program's own pages, recognised by the command names they contain.
TEST_F(AccessControl, HostedPagesGetTheBridgeButNoPluginScripts)
{
    auto const main = t->driver().webview("main");
    auto const tab = t->driver().webview("tab_1");
    auto const login = t->driver().webview("velk-login");
    // The lookups may come back empty, so this has to stop the test before they are dereferenced
    // below.
    ASSERT_TRUE(main && tab && login);
    // The opener's link script names the command it sends.
    auto const link_script = std::string("plugin:opener|open_url");
    EXPECT_NE(main->page_script.find("window.__VELK__"), std::string::npos);
    // Finding the text here gives the later checks their meaning: if the opener's script stopped
    // naming this command, its absence from hosted pages would no longer show anything.
    EXPECT_NE(main->page_script.find(link_script), std::string::npos);
    // One ordinary tab and the login view, so that the login page is held to the same rule as
    // other hosted pages.
    for (auto const* hosted : { &*tab, &*login }) {
        SCOPED_TRACE(hosted->label);
        EXPECT_NE(hosted->page_script.find("window.__VELK__"), std::string::npos);
        EXPECT_EQ(hosted->page_script.find(link_script), std::string::npos);
        EXPECT_EQ(hosted->page_script.find("plugin:dialog|"), std::string::npos);
        EXPECT_EQ(hosted->page_script.find("plugin:notification|"), std::string::npos);
    }
    // The settings window was created after start-up, so this shows that later program windows get
    // the plugin scripts too, not just the main one.
    EXPECT_NE(t->driver().webview("settings")->page_script.find(link_script), std::string::npos);
}
