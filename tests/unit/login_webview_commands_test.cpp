// The sign-in web view's commands and the navigation handlers of the sign-in and tab web
// views on the headless backend: the hand-over events and their payloads, the duplicate
// test and its re-arming, the reports of the applications page and a hosted application,
// and the failure texts.

#include "support/log_lines.hpp"
#include "support/test_app.hpp"

#include "commands/invoke_handler.hpp"
#include "login_webview/login_navigation.hpp"
#include "login_webview/login_webview_state.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using runtime::Json;
using runtime::NavigationDecision;
using testsupport::log_lines;
using testsupport::TestApp;

namespace {

// Each test starts the application on the headless backend, sends commands as the page "main",
// plays page navigations in the sign-in view or a tab, and then compares decisions, events, log
// lines and stored state. An authorisation request is cancelled in the view and handed to "main"
// as an event with a desktop variant of its address. The sign-in state keeps that desktop address
// for the duplicate test and a redirect record for later reading. Sign-in view and tabs share this
// state, so a callback in one view re-arms the other as well. Events arrive asynchronously, so
// they are read only after the driver is idle.
constexpr char const authorize[] = "https://sts.velkcloud.example/connect/authorize?client_id=portal"
                                   "&redirect_uri=https%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=s1";
// The address expected in the browser. It differs from the request above only in the scheme of
// redirect_uri: https%3A%2F%2Fportal... becomes velk-qv-desktop%3A%2F%2Fportal..., while host,
// path, client_id and state stay as they were.
constexpr char const desktop_authorize[] = "https://sts.velkcloud.example/connect/authorize?client_id=portal"
                                           "&redirect_uri=velk-qv-desktop%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=s1";

// Gives each test an application with the real command handler and a sign-in state that the test
// can also look into directly. The helpers act as "main", the page that may use the sign-in
// commands.
class SignInTest : public ::testing::Test {
protected:
    SignInTest()
        : m_app([this](runtime::Builder& builder) {
            builder.invoke_handler(velk::invoke_handler);
            builder.setup([this](runtime::App const& app) -> runtime::Result<> {
                // The fixture keeps one reference and the application gets another, so tests can
                // check or preset the very state that the commands and navigation handlers work
                // on.
                m_state = std::make_shared<velk::LoginWebviewState>();
                app.manage(m_state);
                return {};
            });
        })
    {
        // All four events are subscribed to before any view exists. That lets a test show that an
        // event did not come, and it covers events from a view's first load.
        for (auto const* event : { "login-external-redirect", "tab-external-redirect", "login-apps-page-reached",
                 "login-app-ready" })
            m_app.driver().listen("main", event);
    }

    void SetUp() override
    {
        // The log goes to a file under the application's own root, where log_lines can be compared
        // with exact text. This stands in SetUp because ASSERT_TRUE returns from the function on
        // failure, which a constructor does not allow.
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    runtime::Reply invoke(std::string const& command, Json args = Json::object())
    {
        return m_app.driver().invoke("main", command, std::move(args));
    }

    // A failed ASSERT_TRUE in here ends only this helper, not the test that called it; the test is
    // marked as failed but runs on. The default address is one that raises no event on loading, so
    // tests can count from zero.
    void create(std::string const& url = "https://portal.velk.example/Account/Login")
    {
        auto reply = invoke("create_login_webview",
            { { "windowLabel", "main" }, { "initialUrl", url }, { "x", 0 }, { "y", 40 }, { "width", 1440 }, { "height", 770 } });
        ASSERT_TRUE(reply.ok) << reply.value.dump();
    }

    // A tab's web view with the tab handler, as the tab web-view code adds it.
    void add_tab(std::string const& tab_id)
    {
        // The tab's id serves both as the web view's label, by which navigate finds it, and as the
        // handler's argument, which comes back as tabId in the event payload.
        runtime::ChildWebviewDef def;
        def.label = tab_id;
        def.url = "https://crm.velk.example/";
        def.on_navigation = velk::make_tab_navigation_handler(m_app.app(), tab_id);
        ASSERT_TRUE(m_app.app().add_child_webview("main", std::move(def)));
    }

    NavigationDecision navigate(std::string const& webview, std::string const& url)
    {
        return m_app.driver().navigate_page(webview, url);
    }

    // The events "main" has received, with their payloads as compact text.
    std::vector<std::string> events()
    {
        // Without this wait an event still under way would be missed, and a check that nothing was
        // sent could pass too early.
        m_app.driver().wait_idle();
        std::vector<std::string> out;
        auto main = m_app.driver().webview("main");
        for (auto const& event : main->events)
            out.push_back(event.event + " " + event.payload.dump());
        return out;
    }

    // Copies the value out in one statement, so no test holds on to what the state's accessor
    // returned. An empty optional means that the next authorisation request will be handed over.
    std::optional<std::string> last_browser_url() { return *m_state->last_browser_url(); }

    // Must stay declared before m_app. Members are constructed in this order, so the pointer
    // exists before the application's setup callback can assign it; the other way round, its own
    // initialisation could wipe an assignment made while m_app was being constructed.
    std::shared_ptr<velk::LoginWebviewState> m_state;
    TestApp m_app;
};

// Builds the exact payload text, with keys in alphabetical order at both levels. The redirect
// addresses appear decoded, while the authorize addresses keep their percent-encoding.
std::string hand_over_payload(char const* tab_id = nullptr)
{
    auto text = std::string(R"({"modifiedUrl":")") + desktop_authorize + R"(","state":{"desktopAuthorizeUrl":")"
        + desktop_authorize + R"(","desktopRedirectUri":"velk-qv-desktop://portal.velk.example/signin-oidc",)"
        + R"("originalAuthorizeUrl":")" + authorize + R"(","originalRedirectUri":"https://portal.velk.example/signin-oidc"})";
    // The text so far lacks its closing brace, so that tabId, last in key order, can still be
    // added for a tab's event. The sign-in view's payload has no such key.
    if (tab_id)
        text += std::string(R"(,"tabId":")") + tab_id + "\"";
    return text + "}";
}

TEST_F(SignInTest, CreatePlacesTheSignInViewAndItsFirstLoadPassesTheHandler)
{
    create("https://portal.velk.example/Apps");
    auto view = m_app.driver().webview("velk-login");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->window_label, "main");
    EXPECT_EQ(view->url, "https://portal.velk.example/Apps");
    EXPECT_EQ(view->position.y, 40);
    EXPECT_EQ(view->size.width, 1440u);
    EXPECT_EQ(view->size.height, 770u);
    EXPECT_EQ(events(), (std::vector<std::string> {
        R"(login-apps-page-reached "https://portal.velk.example/Apps")",
        R"(login-app-ready "https://portal.velk.example/Apps")",
    }));
    // Read after events() has waited, so the lines of the first load are there too. The creation
    // line can be expected at the front because nothing is logged ahead of it; the later two are
    // only counted, since their order relative to each other is not fixed.
    auto lines = log_lines();
    EXPECT_EQ(lines.front(), "[app_lib::login_webview][INFO] [LoginWebview] Creating with URL: https://portal.velk.example/Apps");
    // The document arrives after the command has answered, in the engine as here.
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::login_webview][INFO] [LoginWebview] Created successfully"), 1);
    EXPECT_EQ(std::ranges::count(lines, "[app_lib::login_webview][INFO] [LoginWebview] Apps page reached - login complete"), 1);
}

// A repeated request is cancelled just like the first one, so the decision alone does not tell
// them apart. The number of events does: 1 after the first request, still 1 after the repeat, and
// 2 once a callback has been loaded in between.
TEST_F(SignInTest, AuthorisationRequestIsHandedOverOnceUntilRearmed)
{
    create();
    EXPECT_EQ(navigate("velk-login", authorize), NavigationDecision::Cancel);
    EXPECT_EQ(events(), std::vector<std::string> { "login-external-redirect " + hand_over_payload() });
    EXPECT_EQ(last_browser_url(), desktop_authorize);

    // The page retries the same request while the browser is out: cancelled, no event.
    EXPECT_EQ(navigate("velk-login", authorize), NavigationDecision::Cancel);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(log_lines().back(), "[app_lib::login_webview][DEBUG] [LoginWebview] Skipping duplicate browser open");

    // The callback re-arms it; the record stays readable.
    ASSERT_TRUE(invoke("navigate_login_callback", { { "callbackUrl", "https://portal.velk.example/signin-oidc?code=c0de&state=s1" } }).ok);
    // The callback empties only the address used for the duplicate test. The redirect record has
    // to outlive it, because "main" can still ask for the original redirect address afterwards.
    EXPECT_FALSE(last_browser_url());
    EXPECT_EQ(invoke("get_login_redirect_state").value["originalRedirectUri"], "https://portal.velk.example/signin-oidc");
    EXPECT_EQ(navigate("velk-login", authorize), NavigationDecision::Cancel);
    EXPECT_EQ(events().size(), 2u);

    // Addresses in this flow carry the authorisation code and the state value. No log line may
    // contain either, so log texts about navigations must leave out the query.
    for (auto const& line : log_lines()) {
        EXPECT_EQ(line.find("c0de"), std::string::npos) << line;
        EXPECT_EQ(line.find("state=s1"), std::string::npos) << line;
    }
}

TEST_F(SignInTest, TabsShareTheDuplicateTestAndReportTheirTab)
{
    create();
    add_tab("tab_1");
    EXPECT_EQ(navigate("tab_1", authorize), NavigationDecision::Cancel);
    EXPECT_EQ(events(), std::vector<std::string> { "tab-external-redirect " + hand_over_payload("tab_1") });
    // The sign-in view asks for the same address: already out with the browser.
    EXPECT_EQ(navigate("velk-login", authorize), NavigationDecision::Cancel);
    EXPECT_EQ(events().size(), 1u);

    // This callback re-arms the shared duplicate test too, but unlike the sign-in view's callback
    // it does not show the web view: the tab stays hidden after it has navigated.
    ASSERT_TRUE(invoke("navigate_tab_callback", { { "tabId", "tab_1" }, { "callbackUrl", "https://portal.velk.example/signin-oidc?code=x" } }).ok);
    EXPECT_EQ(m_app.driver().webview("tab_1")->url, "https://portal.velk.example/signin-oidc?code=x");
    EXPECT_FALSE(m_app.driver().webview("tab_1")->visible);
    EXPECT_EQ(navigate("tab_1", authorize), NavigationDecision::Cancel);
    EXPECT_EQ(events().size(), 2u);

    // Tabs report neither the applications page nor a hosted application.
    EXPECT_EQ(navigate("tab_1", "https://portal.velk.example/Apps"), NavigationDecision::Allow);
    EXPECT_EQ(events().size(), 2u);
    // Two lines for the tab's two handed-over requests, before and after the callback. The sign-in
    // view's attempt in between was a duplicate and is not logged under the tab's name.
    EXPECT_TRUE(std::ranges::count(log_lines(), "[app_lib::login_webview][INFO] [TabWebview tab_1] STS authorize detected, redirecting to browser") == 2);
}

TEST_F(SignInTest, NavigationsThatAreNotHandedOverLoadInTheView)
{
    create();
    struct Case {
        char const* url;
        std::vector<std::string> events;
    };
    // The first five must not be taken for a hand-over: a redirect to the bare velk.example, one
    // over http, none at all, a longer path after authorize, and the authorize address placed in
    // another host's query. The rest concern the reports: /apps in lower case counts as a hosted
    // application but not as the applications page, and neither an /oauth/callback path nor plain
    // http reports readiness.
    Case const cases[] = {
        { "https://sts.velkcloud.example/connect/authorize?client_id=portal&redirect_uri=https://velk.example/cb", {} },
        { "https://sts.velkcloud.example/connect/authorize?client_id=portal&redirect_uri=http://portal.velk.example/cb", {} },
        { "https://sts.velkcloud.example/connect/authorize?client_id=portal", {} },
        { "https://sts.velkcloud.example/connect/authorize/callback?redirect_uri=https://portal.velk.example/cb", {} },
        { "https://evil.example/?https://sts.velkcloud.example/connect/authorize&redirect_uri=https://portal.velk.example/", {} },
        { "https://portal.velk.example/apps", { R"(login-app-ready "https://portal.velk.example/apps")" } },
        { "https://crm.velk.example/home", { R"(login-app-ready "https://crm.velk.example/home")" } },
        { "https://crm.velk.example/oauth/callback", {} },
        { "http://crm.velk.example/home", {} },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.url);
        // Events pile up over the whole table, so each case compares only what was added since
        // this count. For the seventh case, crm.velk.example/home, before is 1 because /apps has
        // already reported, and the slice holds the one new event.
        auto before = events().size();
        EXPECT_EQ(navigate("velk-login", test.url), NavigationDecision::Allow);
        auto all = events();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), test.events);
    }
    EXPECT_FALSE(last_browser_url());
    EXPECT_EQ(invoke("get_login_redirect_state").value, Json(nullptr));
}

TEST_F(SignInTest, RedirectStateIsReadInDeclaredOrderAndCleared)
{
    EXPECT_EQ(invoke("get_login_redirect_state").value, Json(nullptr));
    create();
    navigate("velk-login", authorize);
    auto reply = invoke("get_login_redirect_state");
    ASSERT_TRUE(reply.ok);
    // Compared as text because the order of the keys is part of the result: both authorize
    // addresses first, then both redirect addresses, original before desktop. The event payload
    // carries the same four values sorted by key instead.
    EXPECT_EQ(reply.value.dump(), std::string(R"({"originalAuthorizeUrl":")") + authorize + R"(","desktopAuthorizeUrl":")"
        + desktop_authorize + R"(","originalRedirectUri":"https://portal.velk.example/signin-oidc",)"
        + R"("desktopRedirectUri":"velk-qv-desktop://portal.velk.example/signin-oidc"})");
    // Hosted pages, the sign-in page among them, may neither read nor drop it.
    for (auto const* command : { "get_login_redirect_state", "clear_login_redirect_state" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(m_app.driver().invoke("velk-login", command).value,
            Json(std::string("Command ") + command + " may not be sent from this page"));
    }
    // Clearing drops the record and the duplicate test's address together, so the same request
    // would be handed over again afterwards.
    ASSERT_TRUE(invoke("clear_login_redirect_state").ok);
    EXPECT_EQ(invoke("get_login_redirect_state").value, Json(nullptr));
    EXPECT_FALSE(last_browser_url());
}

TEST_F(SignInTest, CreateReplacesTheViewAndEmptiesTheState)
{
    create();
    navigate("velk-login", authorize);
    create("https://portal.velk.example/second");
    EXPECT_EQ(m_app.driver().webview("velk-login")->url, "https://portal.velk.example/second");
    EXPECT_FALSE(last_browser_url());
    EXPECT_FALSE(*m_state->redirect_state());
    // Exactly one closing line for two creations: the first finds no view to close, the second
    // closes the one before it.
    EXPECT_TRUE(std::ranges::count(log_lines(), "[app_lib::login_webview][DEBUG] [LoginWebview] Closing existing webview") == 1);
}

// Shows how far a failing creation gets. An unknown window is refused before anything is touched,
// so the old view and its state survive. An address that does not parse is noticed only after the
// old view has been closed and the state emptied, which leaves no sign-in view at all. Callers
// must not assume that an error leaves things as they were.
TEST_F(SignInTest, CreateFailures)
{
    create();
    navigate("velk-login", authorize);

    auto reply = invoke("create_login_webview",
        { { "windowLabel", "nowhere" }, { "initialUrl", "https://portal.velk.example" }, { "x", 0 }, { "y", 40 }, { "width", 10 }, { "height", 10 } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Window not found: nowhere");
    EXPECT_TRUE(m_app.driver().webview("velk-login"));
    EXPECT_EQ(last_browser_url(), desktop_authorize);

    reply = invoke("create_login_webview",
        { { "windowLabel", "main" }, { "initialUrl", "portal" }, { "x", 0 }, { "y", 40 }, { "width", 10 }, { "height", 10 } });
    EXPECT_EQ(reply.value, "Invalid URL: relative URL without a base");
    EXPECT_FALSE(m_app.driver().webview("velk-login"));
    EXPECT_FALSE(last_browser_url());
    EXPECT_FALSE(*m_state->redirect_state());

    m_app.driver().fail("create_child_webview", "no room");
    reply = invoke("create_login_webview",
        { { "windowLabel", "main" }, { "initialUrl", "https://portal.velk.example" }, { "x", 0 }, { "y", 40 }, { "width", 10 }, { "height", 10 } });
    EXPECT_EQ(reply.value, "Failed to create webview 'velk-login': no room");

    // Whole pixels are required: 10.5 is turned down while the arguments are decoded, and the
    // error names both the argument and the command.
    reply = invoke("create_login_webview",
        { { "windowLabel", "main" }, { "initialUrl", "https://portal.velk.example" }, { "x", 0 }, { "y", 40 }, { "width", 10.5 }, { "height", 10 } });
    EXPECT_EQ(reply.value, "invalid args `width` for command `create_login_webview`: invalid type: floating point `10.5`, expected u32");
}

// Without a view, showing, hiding and closing count as done and answer null, whereas navigation
// has nothing to load into and reports an error.
TEST_F(SignInTest, ShowHideCloseAndNavigate)
{
    for (auto const* command : { "show_login_webview", "hide_login_webview", "close_login_webview" }) {
        SCOPED_TRACE(command);
        auto reply = invoke(command);
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, Json(nullptr));
    }
    // Preset by hand, since without a view no navigation could have recorded it. The check below
    // shows that navigate_login_webview empties it even though the command then fails for want of
    // a view.
    m_state->last_browser_url()->emplace("https://sts.velkcloud.example/x");
    auto reply = invoke("navigate_login_webview", { { "url", "https://crm.velk.example/" } });
    EXPECT_EQ(reply.value, "Login webview not found");
    EXPECT_FALSE(last_browser_url());
    EXPECT_EQ(invoke("navigate_login_callback", { { "callbackUrl", "https://portal.velk.example/cb" } }).value, "Login webview not found");
    EXPECT_EQ(invoke("navigate_tab_callback", { { "tabId", "tab_9" }, { "callbackUrl", "https://x.velk.example/" } }).value,
        "Tab webview not found: tab_9");

    create();
    ASSERT_TRUE(invoke("hide_login_webview").ok);
    EXPECT_FALSE(m_app.driver().webview("velk-login")->visible);
    // Loading the callback also brings the hidden sign-in view back, so no separate show command
    // is needed.
    ASSERT_TRUE(invoke("navigate_login_callback", { { "callbackUrl", "https://portal.velk.example/signin-oidc?code=x" } }).ok);
    EXPECT_TRUE(m_app.driver().webview("velk-login")->visible);
    EXPECT_EQ(m_app.driver().webview("velk-login")->url, "https://portal.velk.example/signin-oidc?code=x");
    EXPECT_EQ(invoke("navigate_login_webview", { { "url", "nowhere" } }).value, "Invalid URL: relative URL without a base");

    m_app.driver().fail("navigate", "engine gone");
    EXPECT_EQ(invoke("navigate_login_webview", { { "url", "https://crm.velk.example/" } }).value, "Failed to navigate: engine gone");
    m_app.driver().fail("hide_webview", "refused");
    EXPECT_EQ(invoke("hide_login_webview").value, "Failed to hide: refused");
    m_app.driver().clear_failures();

    ASSERT_TRUE(invoke("close_login_webview").ok);
    EXPECT_FALSE(m_app.driver().webview("velk-login"));
}

// The application here manages no sign-in state. Handlers and commands must cope with that: there
// is no address to compare with, so the repeated request is handed over like the first, and the
// record reads as null.
TEST_F(SignInTest, WithoutSignInStateHandOversStillHappen)
{
    testsupport::TestApp bare([](runtime::Builder& builder) { builder.invoke_handler(velk::invoke_handler); });
    bare.driver().listen("main", "login-external-redirect");
    auto reply = bare.driver().invoke("main", "create_login_webview",
        { { "windowLabel", "main" }, { "initialUrl", "https://portal.velk.example" }, { "x", 0 }, { "y", 40 }, { "width", 10 }, { "height", 10 } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(bare.driver().navigate_page("velk-login", authorize), NavigationDecision::Cancel);
    EXPECT_EQ(bare.driver().navigate_page("velk-login", authorize), NavigationDecision::Cancel);
    EXPECT_TRUE(bare.driver().wait_for_event("main", "login-external-redirect", 2));
    EXPECT_EQ(bare.driver().invoke("main", "get_login_redirect_state").value, Json(nullptr));
}

} // namespace

namespace {

// Each list given to follow_redirects is one navigation passing through several addresses. Only
// the last address decides the reports: /Apps followed by / reports nothing, while / followed by
// /Apps reports both events. Reporting at the start of the navigation would announce a login that
// has not taken place.
TEST_F(SignInTest, ApplicationsPageCountsOnlyOnceItsDocumentHasArrived)
{
    create("https://portal.velk.example/Account/Login");
    auto before = events().size();
    // Without a session the portal answers the applications page with its sign-in form.
    EXPECT_EQ(m_app.driver().follow_redirects("velk-login", { "https://portal.velk.example/Apps", "https://portal.velk.example/" }),
        NavigationDecision::Allow);
    EXPECT_EQ(events().size(), before);
    EXPECT_EQ(std::ranges::count(log_lines(), "[app_lib::login_webview][INFO] [LoginWebview] Apps page reached - login complete"), 0);
    EXPECT_EQ(std::ranges::count(log_lines(), "[app_lib::login_webview][INFO] [LoginWebview] Kanto app reached - app login complete"), 0);

    // Signed in, the request ends at the applications page: reached.
    EXPECT_EQ(m_app.driver().follow_redirects("velk-login", { "https://portal.velk.example/", "https://portal.velk.example/Apps" }),
        NavigationDecision::Allow);
    auto all = events();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), (std::vector<std::string> {
        R"(login-apps-page-reached "https://portal.velk.example/Apps")",
        R"(login-app-ready "https://portal.velk.example/Apps")",
    }));

    // A hosted application whose sign-in ends at the portal's form is not ready.
    before = all.size();
    EXPECT_EQ(m_app.driver().follow_redirects("velk-login", { "https://crm.velk.example/home", "https://portal.velk.example/" }),
        NavigationDecision::Allow);
    EXPECT_EQ(events().size(), before);
    EXPECT_EQ(m_app.driver().follow_redirects("velk-login", { "https://portal.velk.example/?signin=browser" }),
        NavigationDecision::Allow);
    EXPECT_EQ(events().size(), before);
}

} // namespace
