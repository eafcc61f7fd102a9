// The tab web-view commands on the headless backend: creation and its id and address checks,
// the native guard, re-injection attempts, the injection after a tab opens, the fan-outs and
// the single-view commands, with their reply texts.

#include "support/files.hpp"
#include "support/log_lines.hpp"
#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "commands/invoke_handler.hpp"
#include "config/app_config.hpp"
#include "config/config_store.hpp"
#include "webview/tab_fanout.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;
using runtime::Json;
using runtime::NavigationDecision;
using testsupport::log_lines;
using testsupport::TestApp;

namespace {

// The query and fragment are there to be lost: the web view must get the whole address, while the
// log line must stop at "/start".
constexpr char const app_url[] = "https://crm.velk.example/start?code=secret#frag";

Json tab(std::string const& id, bool active)
{
    return { { "id", id }, { "title", "T " + id }, { "url", "https://crm.velk.example/" + id }, { "active", active },
        { "window_id", "main" } };
}

// A tab's entry in the window manager and its web view are made by separate commands, wrapped here
// as open() and create(). Tests call one without the other to reach the states in between, such as
// an open tab that has no web view yet.
class TabWebviewTest : public ::testing::Test {
protected:
    TabWebviewTest()
        : m_app([this](runtime::Builder& builder) {
            builder.invoke_handler(velk::invoke_handler);
            builder.setup([this](runtime::App const& app) -> runtime::Result<> {
                m_manager = testsupport::make_window_manager(app);
                app.manage(m_manager);
                return {};
            });
        })
    {
        // Registered in the constructor, so that main is listening before a test sends its first
        // command. events() later reads what main received.
        for (auto const* event : { "open-new-tab", "open-external-url", "tab-external-redirect", "close-share-dialog",
                 "tab-url-updated" })
            m_app.driver().listen("main", event);
    }

    void SetUp() override
    {
        // Many expectations count log lines, so the file target must be in place before the test
        // body. It sits in SetUp because a fatal assertion cannot be used in a constructor;
        // failing here skips the body.
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    // `from` is the label of the calling web view. It matters for commands that treat a tab's own
    // page differently from the main interface, such as show_webview.
    runtime::Reply invoke(std::string const& command, Json args = Json::object(), std::string const& from = "main")
    {
        return m_app.driver().invoke(from, command, std::move(args));
    }

    // The width is taken as Json rather than an integer so that a test can send 800.5 or -1 and
    // see the argument refused. The x of -10 shows that positions, unlike sizes, may be negative.
    runtime::Reply create(std::string const& id, std::string const& url = app_url, Json width = 800)
    {
        return invoke("create_tab_webview", { { "windowLabel", "main" }, { "tabId", id }, { "url", url }, { "x", -10 },
                                                { "y", 40 }, { "width", width }, { "height", 600 } });
    }

    // A failed assertion here ends this helper, not the test that called it.
    void open(std::string const& id, bool active = true)
    {
        auto reply = invoke("open_tab", { { "windowId", "main" }, { "tabConfig", tab(id, active) } });
        ASSERT_TRUE(reply.ok) << reply.value.dump();
    }

    // The web view must exist, since the lookup is dereferenced directly. The list comes back by
    // value, so tests take its size before an action and compare it with a fresh list afterwards.
    std::vector<std::string> scripts(std::string const& webview) { return m_app.driver().webview(webview)->scripts; }

    std::vector<std::string> events()
    {
        // Events still under way are let through first, otherwise the list could miss the last
        // ones. An entry reads as the name, a space and the JSON payload, for example:
        // close-share-dialog null.
        m_app.driver().wait_idle();
        std::vector<std::string> out;
        auto const main = m_app.driver().webview("main");
        for (auto const& event : main->events)
            out.push_back(event.event + " " + event.payload.dump());
        return out;
    }

    std::vector<std::string> lines_with(std::string const& part)
    {
        // Matches anywhere in the line, so a test may give a bare fragment or include the target
        // and level, as in "[app_lib::webview][WARN] Attempt 1".
        auto lines = log_lines();
        std::erase_if(lines, [&](std::string const& line) { return line.find(part) == std::string::npos; });
        return lines;
    }

    // Declared before m_app because members are built in declaration order: the setup callback
    // handed to m_app's constructor assigns this pointer, so it has to exist by then.
    std::shared_ptr<velk::WindowManager> m_manager;
    TestApp m_app;
};

TEST_F(TabWebviewTest, CreatesAHiddenWebviewWithTheScriptForEveryDocument)
{
    auto reply = create("tab_1");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, Json(nullptr));
    auto view = m_app.driver().webview("tab_1");
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->visible);
    EXPECT_EQ(view->url, app_url);
    EXPECT_EQ(view->position.x, -10);
    EXPECT_EQ(view->position.y, 40);
    // document_script is the text set for the documents the view loads, as opposed to `scripts`,
    // which lists what was evaluated in it. Both the id and the current theme must already be
    // filled in.
    EXPECT_NE(view->document_script.find(R"(const TAB_ID = "tab_1";)"), std::string::npos);
    EXPECT_NE(view->document_script.find(R"(const CURRENT_THEME = "light";)"), std::string::npos);
    // The address is logged without its query and fragment.
    EXPECT_EQ(lines_with("[TabWebview] Created").size(), 1u);
    auto creating = lines_with("[TabWebview] Creating tab_1");
    // Fatal, so that the index below is not used on an empty list.
    ASSERT_EQ(creating.size(), 1u);
    EXPECT_EQ(creating[0], "[app_lib::login_webview][INFO] [TabWebview] Creating tab_1 with URL: https://crm.velk.example/start");

    // Shown, then created again: a fresh hidden one replaces it.
    ASSERT_TRUE(invoke("show_webview", { { "webviewId", "tab_1" } }).ok);
    EXPECT_TRUE(m_app.driver().webview("tab_1")->visible);
    ASSERT_TRUE(create("tab_1", "https://crm.velk.example/again").ok);
    EXPECT_FALSE(m_app.driver().webview("tab_1")->visible);
    EXPECT_EQ(m_app.driver().webview("tab_1")->url, "https://crm.velk.example/again");
}

TEST_F(TabWebviewTest, ATabsPageIsShownAtItsOwnRequestOnlyWhileItsTabIsInFront)
{
    open("tab_back");
    open("tab_front"); // the new tab takes the front of the pane
    // Both tabs are open before their web views exist, so the order of the open() calls alone
    // decides which is in front: tab_front, opened last.
    ASSERT_TRUE(create("tab_back").ok);
    ASSERT_TRUE(create("tab_front").ok);
    auto visible = [&](char const* id) { return m_app.driver().webview(id)->visible; };

    // The page behind, done rendering a new document, asks in vain and is not told so.
    auto asked = invoke("show_webview", { { "webviewId", "tab_back" } }, "tab_back");
    // The reply is a success although nothing was shown; only the visibility tells the two
    // outcomes apart.
    ASSERT_TRUE(asked.ok) << asked.value.dump();
    EXPECT_FALSE(visible("tab_back"));
    ASSERT_TRUE(invoke("show_webview", { { "webviewId", "tab_front" } }, "tab_front").ok);
    EXPECT_TRUE(visible("tab_front"));

    // The interface shows whichever tab the user switched to.
    ASSERT_TRUE(invoke("set_active_tab", { { "windowId", "main" }, { "tabId", "tab_back" } }).ok);
    // Sent from main, not from the tab's page. The front tab has to be changed first to match what
    // the interface does when the user switches.
    ASSERT_TRUE(invoke("show_webview", { { "webviewId", "tab_back" } }).ok);
    EXPECT_TRUE(visible("tab_back"));
}

TEST_F(TabWebviewTest, RefusesIdsAndAddressesATabMayNotHave)
{
    ASSERT_TRUE(create("tab_kept").ok);
    struct Case {
        char const* id;
        char const* url;
        char const* reply;
        bool kept; // whether tab_kept still exists afterwards
    };
    // The order of the rows matters. A bad id is refused before anything is touched, so tab_kept
    // survives the first three. A bad address under a valid id still removes the existing view, so
    // the fourth row takes tab_kept away and the later rows find it gone.
    Case const cases[] = {
        { "main", app_url, "Invalid tab id: main", true },
        { "velk-login", app_url, "Invalid tab id: velk-login", true },
        { "tab_a\"b", app_url, "Invalid tab id: tab_a\"b", true },
        { "tab_kept", "/relative", "Invalid URL: relative URL without a base", false },
        { "tab_kept", "file:///etc/passwd", "Invalid URL: a tab opens https addresses only, not file:", false },
        { "tab_x", "javascript:alert(1)", "Invalid URL: a tab opens https addresses only, not javascript:", false },
        { "tab_x", "data:text/html,hi", "Invalid URL: a tab opens https addresses only, not data:", false },
        { "tab_x", "app://localhost/home", "Invalid URL: a tab opens https addresses only, not app:", false },
        { "tab_x", "http://crm.velk.example/", "Invalid URL: a tab opens https addresses only, not http:", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.url);
        auto reply = create(c.id, c.url);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, Json(c.reply));
        EXPECT_EQ(m_app.driver().webview("tab_kept").has_value(), c.kept);
        EXPECT_TRUE(m_app.driver().webview("main"));
    }
    // No refused address left a view behind under the new id either.
    EXPECT_FALSE(m_app.driver().webview("tab_x"));

    // A window that does not exist leaves an existing web view of that id alone.
    ASSERT_TRUE(create("tab_kept").ok);
    // Here id and address are both valid, so the missing window is what stops the command, and it
    // does so before the old view is removed.
    auto missing = invoke("create_tab_webview", { { "windowLabel", "nowhere" }, { "tabId", "tab_kept" }, { "url", app_url },
                                                    { "x", 0 }, { "y", 0 }, { "width", 1 }, { "height", 1 } });
    EXPECT_EQ(missing.value, Json("Window not found: nowhere"));
    EXPECT_TRUE(m_app.driver().webview("tab_kept"));

    // Sizes are whole unsigned numbers.
    for (auto const& width : { Json(800.5), Json(-1) }) {
        // The refusal names the argument. Only that part of the message is compared, as the rest
        // depends on the value given.
        auto reply = create("tab_size", app_url, width);
        EXPECT_FALSE(reply.ok);
        EXPECT_NE(reply.value.get<std::string>().find("invalid args `width`"), std::string::npos) << reply.value.dump();
    }
}

TEST_F(TabWebviewTest, TheGuardKeepsTopLevelNavigationsOnTheServiceAndRoutesNewWindows)
{
    ASSERT_TRUE(create("tab_g", "https://127.0.0.1:8443/app").ok);
    auto& driver = m_app.driver();
    // The shell opened the tab there: its own address and origin are the page's.
    EXPECT_EQ(driver.navigate_page("tab_g", "https://127.0.0.1:8443/app"), NavigationDecision::Allow);
    struct Case {
        char const* url;
        NavigationDecision decision;
    };
    // The rows share one web view and run in order. The first is allowed because the page is still
    // on the origin it was opened at; the second moves it to the service. "evilvelk.example" ends
    // in the same letters as the service's domain but lacks the dot before them, so it does not
    // count as a subdomain.
    Case const cases[] = {
        { "https://127.0.0.1:8443/next", NavigationDecision::Allow },
        { "https://crm.velk.example/", NavigationDecision::Allow },
        { "https://deep.app.velkapps.example/x", NavigationDecision::Allow },
        { "https://evilvelk.example/", NavigationDecision::Cancel },
        { "http://crm.velk.example/", NavigationDecision::Cancel },
        { "https://outside.example/?token=t", NavigationDecision::Cancel },
        { "mailto:desk@velk.example", NavigationDecision::Cancel },
        { "data:text/html,<h1>x</h1>", NavigationDecision::Cancel },
        { "about:blank", NavigationDecision::Cancel },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        // Cancelling is half of the outcome: the events compared further down show which cancelled
        // addresses were passed on to be opened outside.
        EXPECT_EQ(driver.navigate_page("tab_g", c.url), c.decision);
    }
    // The page is on the service now: the first origin is no longer its own.
    EXPECT_EQ(driver.navigate_page("tab_g", "https://127.0.0.1:8443/app"), NavigationDecision::Cancel);

    driver.request_new_window("tab_g", "https://crm.velk.example/report");
    driver.request_new_window("tab_g", "https://outside.example/doc");
    driver.request_new_window("tab_g", "about:blank");
    // Events come in the order of the navigations above. The data: address and both uses of
    // about:blank are missing from the list because they are dropped without an event. A new
    // window on the service becomes a tab, one elsewhere goes outside. The events keep the query,
    // which the log must not.
    EXPECT_EQ(events(), (std::vector<std::string> {
        R"(open-external-url "https://evilvelk.example/")",
        R"(open-external-url "http://crm.velk.example/")",
        R"(open-external-url "https://outside.example/?token=t")",
        R"(open-external-url "mailto:desk@velk.example")",
        R"(open-external-url "https://127.0.0.1:8443/app")",
        R"(open-new-tab "https://crm.velk.example/report")",
        R"(open-external-url "https://outside.example/doc")",
    }));
    // No query in the log.
    for (auto const& line : log_lines())
        EXPECT_EQ(line.find("token=t"), std::string::npos) << line;

    // The token service's authorisation still goes through the sign-in hand-over.
    EXPECT_EQ(driver.navigate_page("tab_g",
                  "https://sts.velkcloud.example/connect/authorize?client_id=portal"
                  "&redirect_uri=https%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=s1"),
        NavigationDecision::Cancel);
    // Waited for rather than read from the list, since the hand-over may finish after the
    // navigation has been decided. The guard's own answer is a plain Cancel, as for any outside
    // address.
    EXPECT_TRUE(driver.wait_for_event("main", "tab-external-redirect"));
}

// Waits that grow by 300 ms fit the times checked here: 300 ms, then 600 more makes 900, then 900
// more makes 1800, and ten such waits add up to 300 x 55 = 16500 ms.
TEST_F(TabWebviewTest, ReinjectionTriesTenTimesOnItsScheduleAndStopsAtTheFirstHandedOver)
{
    auto& driver = m_app.driver();
    // No web view: ten misses at 0.3, 0.9, ... 16.5 s, then the failure.
    ASSERT_EQ(invoke("request_reinject_scripts", { { "tabId", "tab_gone" } }).value, Json(nullptr));
    driver.advance(299ms);
    EXPECT_EQ(lines_with("not found, attempt").size(), 0u);
    driver.advance(1ms);
    EXPECT_EQ(lines_with("not found, attempt").size(), 1u);
    // The clock stands at 300 ms, so this stops at 16499 ms, one short of the tenth attempt. The
    // failure must not be logged yet.
    driver.advance(16500ms - 300ms - 1ms);
    EXPECT_EQ(lines_with("Failed to inject JS into webview tab_gone after 10 attempts").size(), 0u);
    driver.advance(1ms);
    EXPECT_EQ(lines_with("[app_lib::webview][DEBUG] Webview tab_gone not found, attempt ").size(), 10u);
    EXPECT_EQ(lines_with("[app_lib::webview][ERROR] Failed to inject JS into webview tab_gone after 10 attempts").size(), 1u);
    // Nothing may stay scheduled once the run has given up.
    EXPECT_EQ(driver.pending_timers(), 0u);

    // Failing evaluations are logged and retried; the first that goes through ends the run.
    ASSERT_TRUE(create("tab_r").ok);
    // Counted after creation, so that the difference below comes from the re-injection alone.
    auto const before = scripts("tab_r").size();
    driver.fail("evaluate_script", "engine busy");
    ASSERT_TRUE(invoke("request_reinject_scripts", { { "tabId", "tab_r" } }).ok);
    // Covers the attempts at 300 and 900 ms, both of which fail.
    driver.advance(900ms);
    EXPECT_EQ(lines_with("[app_lib::webview][WARN] Attempt 1 failed to inject JS into webview tab_r: ").size(), 1u);
    EXPECT_EQ(lines_with("[app_lib::webview][WARN] Attempt 2 failed to inject JS into webview tab_r: ").size(), 1u);
    driver.clear_failures();
    // Brings the run to 1800 ms, when the third attempt is due. It succeeds, so exactly one script
    // is added and no timer remains for a fourth.
    driver.advance(900ms);
    auto after = scripts("tab_r");
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_NE(after.back().find(R"(const TAB_ID = "tab_r";)"), std::string::npos);
    EXPECT_EQ(driver.pending_timers(), 0u);
    EXPECT_EQ(lines_with("Re-injection requested for webview: tab_r").size(), 1u);

    // The id is written into the script between double quotes, and a quote inside it would end
    // that string early. It is refused with an error reply.
    auto refused = invoke("request_reinject_scripts", { { "tabId", "tab_\"+alert(1)+\"" } });
    EXPECT_EQ(refused.value, Json("Invalid tab id: tab_\"+alert(1)+\""));
}

TEST_F(TabWebviewTest, AnOpenedTabGetsTheScriptOnceItsWebviewExists)
{
    auto& driver = m_app.driver();
    open("tab_o");
    // With no web view yet the wait simply goes on; the tab's opening does not fail for it.
    driver.advance(100ms);
    ASSERT_TRUE(create("tab_o").ok);
    auto const before = scripts("tab_o").size();
    // 50 ms after the view appears is enough for the wait to notice it and inject once.
    driver.advance(50ms);
    auto after = scripts("tab_o");
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_NE(after.back().find(R"(const TAB_ID = "tab_o";)"), std::string::npos);
    EXPECT_EQ(lines_with("[app_lib::tabs][INFO] [TabManager] Successfully injected JS into webview tab_o").size(), 1u);

    // Closed before its web view came: the wait ends with that.
    open("tab_c");
    // The tab is known to the manager but never had a web view, so this ends the wait with its own
    // message, well before the 5 s timeout.
    ASSERT_TRUE(invoke("close_tab", { { "windowId", "main" }, { "tabId", "tab_c" } }).ok);
    driver.advance(50ms);
    EXPECT_EQ(lines_with("[TabManager] Failed to wait for webview: Tab tab_c was closed before webview became ready").size(), 1u);

    // No web view within 5 s.
    open("tab_t");
    driver.advance(5000ms);
    EXPECT_EQ(lines_with("[TabManager] Failed to wait for webview: Timeout waiting for webview: tab_t").size(), 1u);
    // All three waits, whether they ended by injection, closing or timeout, have left no timer
    // behind.
    EXPECT_EQ(driver.pending_timers(), 0u);
}

TEST_F(TabWebviewTest, AMovedTabGetsTheScriptInItsNewWindow)
{
    auto& driver = m_app.driver();
    open("tab_m");
    // tab_k stays in the main window when tab_m leaves it.
    open("tab_k");
    ASSERT_TRUE(create("tab_m").ok);
    driver.advance(50ms);
    // Counts over the whole log, so the number for an id grows with each injection and is not
    // reset by a move.
    auto const injected = [&](std::string const& id) {
        return lines_with("[TabManager] Successfully injected JS into webview " + id).size();
    };
    ASSERT_EQ(injected("tab_m"), 1u);

    // Out into a window of its own, under a new id whose web view that window makes.
    auto detached = invoke("detach_tab", { { "windowId", "main" }, { "tabId", "tab_m" } });
    ASSERT_TRUE(detached.ok) << detached.value.dump();
    auto const label = detached.value.get<std::string>();
    // Sleeps in real time instead of advancing the driver's clock, for at most 1000 x 5 ms = 5 s.
    // If the window has not come by then, the loop ends and the layout check below fails.
    for (int i = 0; i < 1000 && !driver.window(label); ++i)
        std::this_thread::sleep_for(5ms);
    auto layout = m_manager->get_window_layout(label);
    // Guards front(): the layout must exist and hold exactly the moved tab. Its id is read from
    // here because detaching gave it a new one.
    ASSERT_TRUE(layout && layout->tabs.size() == 1);
    auto moved = layout->tabs.front();
    // The test stands in for the new window's interface and makes the web view under the moved
    // tab's id, which is what the pending injection waits for.
    runtime::ChildWebviewDef def;
    def.label = moved.id;
    def.url = moved.url;
    ASSERT_TRUE(m_app.app().add_child_webview(label, std::move(def)));
    driver.advance(50ms);
    EXPECT_EQ(injected(moved.id), 1u);

    // And back into the main window, whose interface makes its web view again.
    Json config { { "id", moved.id }, { "title", moved.title }, { "url", moved.url }, { "active", true },
        { "window_id", label } };
    auto attached = invoke("attach_tab", { { "detachedWindowId", label }, { "targetWindowId", "main" },
                                             { "tabConfig", config } });
    ASSERT_TRUE(attached.ok) << attached.value.dump();
    driver.advance(50ms);
    // Two, because the id is unchanged by attaching and the count still includes the injection in
    // the detached window.
    EXPECT_EQ(injected(moved.id), 2u);
}

TEST_F(TabWebviewTest, InjectOnDemandEvaluatesTheGivenScriptOrTheFilledTemplate)
{
    EXPECT_EQ(invoke("inject_webview_script", { { "tabId", "tab_none" } }).value, Json("Webview not found for injection: tab_none"));
    ASSERT_TRUE(create("tab_i").ok);
    auto const before = scripts("tab_i").size();
    // A null script asks for the filled template. An empty string, on the next line, is a script
    // like any other and is evaluated as given, so the two must not be treated alike.
    ASSERT_TRUE(invoke("inject_webview_script", { { "tabId", "tab_i" }, { "script", nullptr } }).ok);
    ASSERT_TRUE(invoke("inject_webview_script", { { "tabId", "tab_i" }, { "script", "" } }).ok);
    auto after = scripts("tab_i");
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_NE(after[before].find(R"(const TAB_ID = "tab_i";)"), std::string::npos);
    EXPECT_EQ(after[before + 1], "");
    m_app.driver().fail("evaluate_script", "engine gone");
    auto failed = invoke("inject_webview_script", { { "tabId", "tab_i" }, { "script", "1" } });
    // rfind with position 0 tests for a prefix; the engine's own error text follows it and is not
    // compared.
    EXPECT_EQ(failed.value.get<std::string>().rfind("Failed to inject script into tab_i: ", 0), 0u) << failed.value.dump();
}

TEST_F(TabWebviewTest, ThemeAndZoomReachTheirTabsAndNoOthers)
{
    open("tab_a", false);
    open("tab_b", true);
    // Gives the main window an active tab in its right pane while tab_a is inactive. Together with
    // tab_n, which has no web view, this covers who is reached and who is skipped.
    ASSERT_TRUE(invoke("move_tab_to_pane", { { "windowId", "main" }, { "tabId", "tab_b" }, { "isRightPane", true } }).ok);
    open("tab_n", true); // no web view
    ASSERT_TRUE(create("tab_a").ok);
    ASSERT_TRUE(create("tab_b").ok);
    auto a = scripts("tab_a").size();
    auto b = scripts("tab_b").size();

    EXPECT_EQ(invoke("change_webview_themes", { { "theme", "Dark" } }).value, Json("Invalid theme: Dark"));
    // Theme names are case-sensitive, and a refused one is turned down before any script runs.
    EXPECT_EQ(scripts("tab_a").size(), a);
    // The null reply also shows that tab_n, lacking a web view, is skipped and not reported as an
    // error.
    ASSERT_EQ(invoke("change_webview_themes", { { "theme", "dark" } }).value, Json(nullptr));
    // Index a is the first script added after the count was taken; at() throws if the fan-out
    // added none.
    EXPECT_EQ(scripts("tab_a").at(a), velk::THEME_SCRIPT_DARK);
    EXPECT_EQ(scripts("tab_b").at(b), velk::THEME_SCRIPT_DARK);
    // The stored document script changes as well, so a document loaded later starts in the new
    // theme.
    EXPECT_NE(m_app.driver().webview("tab_a")->document_script.find(R"(const CURRENT_THEME = "dark";)"), std::string::npos);

    // Zoom: active tabs only; tab_a is inactive, tab_b active in the right pane.
    auto const after_theme_a = scripts("tab_a").size();
    ASSERT_EQ(invoke("show_zoom_indicator", { { "zoomLevel", 1.25 } }).value, Json(nullptr));
    EXPECT_EQ(scripts("tab_a").size(), after_theme_a);
    EXPECT_EQ(scripts("tab_b").back(), "if (window.__showZoomIndicator) { window.__showZoomIndicator(1.25); }");

    m_app.driver().fail("evaluate_script", "gone");
    auto failed = invoke("change_webview_themes", { { "theme", "light" } });
    // One failing view does not stop the fan-out: the others are still tried and their messages
    // are joined with "; ". The zoom reply below names tab_b alone because it was the only active
    // tab with a web view.
    EXPECT_EQ(failed.value, Json("Failed to execute JavaScript in webview tab_a: gone; Failed to execute JavaScript in webview tab_b: gone"));
    EXPECT_EQ(invoke("show_zoom_indicator", { { "zoomLevel", 1 } }).value, Json("Failed to show zoom indicator in webview tab_b: gone"));
    EXPECT_EQ(invoke("inject_toggle_maximize").value,
        Json("Failed to execute JavaScript in webview tab_a: gone; Failed to execute JavaScript in webview tab_b: gone"));
    m_app.driver().clear_failures();
    ASSERT_EQ(invoke("inject_toggle_maximize").value, Json(nullptr));
    EXPECT_EQ(scripts("tab_a").back(), velk::FULLSCREEN_SCRIPT);
}

TEST(ZoomLevelText, ShortestDecimalWithoutExponentOrTrailingZero)
{
    struct Case {
        double level;
        char const* text;
    };
    // The level is written into JavaScript as text. The last two rows are values that default
    // formatting would give an exponent, and the whole numbers must not gain ".0".
    Case const cases[] = { { 1.0, "1" }, { 1.1, "1.1" }, { 0.5, "0.5" }, { 1.25, "1.25" }, { 3, "3" }, { 1e-7, "0.0000001" },
        { 1e21, "1000000000000000000000" } };
    for (auto const& c : cases)
        EXPECT_EQ(velk::zoom_level_text(c.level), c.text) << c.level;
}

TEST_F(TabWebviewTest, SingleViewCommandsAndTheirTexts)
{
    struct Case {
        char const* command;
        Json args;
        Json reply;
    };
    // The last two rows carry an action that is invalid in itself, "::" and "up", yet the reply is
    // about the web view: it is looked up before the action is examined.
    Case const missing[] = {
        { "show_webview", { { "webviewId", "tab_no" } }, "Webview not found: tab_no" },
        { "refresh_webview", { { "webviewId", "tab_no" } }, "Webview not found: tab_no" },
        { "get_webview_url", { { "webviewId", "tab_no" } }, "Webview not found: tab_no" },
        { "navigate_webview", { { "webviewId", "tab_no" }, { "action", { { "type", "url" }, { "value", "::" } } } },
            "Webview not found: tab_no" },
        { "navigate_webview", { { "webviewId", "tab_no" }, { "action", { { "type", "direction" }, { "value", "up" } } } },
            "Webview not found: tab_no" },
    };
    for (auto const& c : missing)
        EXPECT_EQ(invoke(c.command, c.args).value, c.reply) << c.command;

    ASSERT_TRUE(create("tab_s").ok);
    auto nav = [&](char const* type, char const* value) {
        // The action is sent as a [type, value] pair here and as an object with those keys in the
        // table above; the command takes both forms.
        return invoke("navigate_webview", { { "webviewId", "tab_s" }, { "action", Json::array({ type, value }) } }).value;
    };
    EXPECT_EQ(nav("direction", "Back"), Json("Invalid direction: Back"));
    // Navigating applies the same https rule, with the same text, as creating a tab does.
    EXPECT_EQ(nav("url", "javascript:alert(1)"), Json("Invalid URL: a tab opens https addresses only, not javascript:"));
    EXPECT_EQ(nav("direction", "back"), Json(nullptr));
    // Directions and refresh work by evaluating a script in the page, so the script list is where
    // their effect shows.
    EXPECT_EQ(scripts("tab_s").back(), "history.back()");
    EXPECT_EQ(nav("direction", "forward"), Json(nullptr));
    EXPECT_EQ(scripts("tab_s").back(), "history.forward()");
    EXPECT_EQ(nav("url", "https://crm.velk.example/next"), Json(nullptr));
    EXPECT_EQ(invoke("get_webview_url", { { "webviewId", "tab_s" } }).value, Json("https://crm.velk.example/next"));
    EXPECT_EQ(invoke("refresh_webview", { { "webviewId", "tab_s" } }).value, Json(nullptr));
    EXPECT_EQ(scripts("tab_s").back(), "location.reload()");

    EXPECT_EQ(invoke("set_focused_webview", { { "tabId", "tab_nowhere" } }).value, Json(nullptr));
    // The id is stored as given, without checking that such a tab exists.
    EXPECT_EQ(m_manager->focused_tab_id(), std::optional<std::string>("tab_nowhere"));
    EXPECT_EQ(invoke("close_share_dialog_on_webview_click", Json::object(), "tab_s").value, Json(nullptr));
    // Called from the tab's page, the command notifies main. The exact list also shows that the
    // navigations above sent main nothing.
    EXPECT_EQ(events(), (std::vector<std::string> { "close-share-dialog null" }));
}

} // namespace
