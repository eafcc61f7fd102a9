// The relays of hosted pages and the tab's address and link: new tab and system browser,
// the current address recorded in the tab model, the deep link, notifications as plain
// text, and closing every detached window.

#include "support/log_lines.hpp"
#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "commands/invoke_handler.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

using runtime::Json;
using testsupport::TestApp;

namespace {

// Runs the real command handler in a test application with a window model of two windows, "main"
// and "other". The tests send commands as a page would, then look at the reply, the events that
// reached "main", and the model.
class NavigationRelaysTest : public ::testing::Test {
protected:
    NavigationRelaysTest()
        : m_app([this](runtime::Builder& builder) {
            builder.invoke_handler(velk::invoke_handler);
            // The setup step keeps a pointer to the manager for the tests and gives the same
            // object to the application, so both see one model.
            builder.setup([this](runtime::App const& app) -> runtime::Result<> {
                m_manager = testsupport::make_window_manager(app, velk::WindowModel({ { "main", {} }, { "other", {} } }));
                app.manage(m_manager);
                return {};
            });
        })
    {
        // "main" subscribes to each event before any command runs; events() then reads what that
        // webview received.
        for (auto const* event : { "open-new-tab", "open-external-url", "tab-url-updated", "subscription-list-received",
                 "apps-page-reached" })
            m_app.driver().listen("main", event);
    }

    void SetUp() override
    {
        // The log goes to a folder under this application's own root, so the lines a test reads
        // back come from its own commands. It has to be set before the first command is sent.
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    // The last argument is the label of the webview the command comes from. A refused command
    // carries its error text in the reply's value, which is why tests compare value for both
    // outcomes.
    runtime::Reply invoke(std::string const& command, Json args = Json::object(), std::string const& from = "main")
    {
        return m_app.driver().invoke(from, command, std::move(args));
    }

    std::vector<std::string> events()
    {
        // Events may still be on their way when a command has replied, so the list is read only
        // once the application is idle. Nothing here clears it: a later call returns the earlier
        // events as well.
        m_app.driver().wait_idle();
        std::vector<std::string> out;
        auto const main = m_app.driver().webview("main");
        for (auto const& event : main->events)
            out.push_back(event.event + " " + runtime::to_json_text(event.payload));
        return out;
    }

    // The view is always placed in the window "main", whatever window the model assigns to a tab
    // of the same label. The address test depends on that difference.
    void add_view(std::string const& label, std::string const& url)
    {
        runtime::ChildWebviewDef def;
        def.label = label;
        def.url = url;
        ASSERT_TRUE(m_app.app().add_child_webview("main", std::move(def)));
    }

    // Must stay declared before the application. Members are built in this order and destroyed in
    // reverse, so the pointer already exists whenever the setup step assigns it and outlives the
    // application that runs that step.
    std::shared_ptr<velk::WindowManager> m_manager;
    TestApp m_app;
};

TEST_F(NavigationRelaysTest, NewTabAndExternalAddressesReachEveryInterface)
{
    add_view("tab_1", "https://crm.velk.example/");
    EXPECT_EQ(invoke("emit_open_new_tab", { { "url", "https://crm.velk.example/a" } }, "tab_1").value, Json(nullptr));
    EXPECT_EQ(invoke("emit_open_external_url", { { "url", "https://outside.example/" } }, "tab_1").value, Json(nullptr));
    // The list is passed on as the string it came in, not parsed: the event's payload is the
    // quoted text "[1]" and not an array.
    EXPECT_EQ(invoke("send_subscription_list", { { "subscriptions", "[1]" } }, "tab_1").value, Json(nullptr));
    EXPECT_EQ(events(), (std::vector<std::string> {
        R"(open-new-tab "https://crm.velk.example/a")",
        R"(open-external-url "https://outside.example/")",
        R"(subscription-list-received "[1]")",
    }));
}

TEST_F(NavigationRelaysTest, CurrentAddressIsRecordedInTheTabsOwnWindowOnly)
{
    auto open = [&](std::string const& window, std::string const& id, bool right) {
        Json config { { "id", id }, { "title", id }, { "url", "https://crm.velk.example/" + id }, { "active", true },
            { "window_id", window }, { "is_right_pane", right } };
        auto reply = invoke("open_tab", { { "windowId", window }, { "tabConfig", config } });
        ASSERT_TRUE(reply.ok) << reply.value.dump();
    };
    open("main", "tab_l", false);
    open("main", "tab_r", true);
    open("other", "tab_o", false);
    // Only two of the three tabs get a view, and the one for "tab_o" sits in "main" while the
    // model has that tab in "other". Both views have an address that differs from the one the tab
    // was opened with, so an update can be told from none.
    add_view("tab_r", "https://crm.velk.example/moved?x=1");
    add_view("tab_o", "https://crm.velk.example/o");

    EXPECT_EQ(invoke("get_current_url", { { "windowId", "main" }, { "tabId", "tab_r" } }).value,
        Json("https://crm.velk.example/moved?x=1"));
    EXPECT_EQ(m_manager->find_tab("tab_r")->current_url, std::optional<std::string>("https://crm.velk.example/moved?x=1"));
    EXPECT_EQ(events(), (std::vector<std::string> {
        R"(tab-url-updated {"currentUrl":"https://crm.velk.example/moved?x=1","tabId":"tab_r"})",
    }));

    // The view exists, but the model has no such tab in "main", so the call fails and the recorded
    // address stays ".../tab_o" and does not become the view's ".../o".
    EXPECT_EQ(invoke("get_current_url", { { "windowId", "main" }, { "tabId", "tab_o" } }).value, Json("Tab not found: tab_o"));
    EXPECT_EQ(m_manager->find_tab("tab_o")->current_url, std::optional<std::string>("https://crm.velk.example/tab_o"));
    // Here the model knows the tab but no view has its label, and the message then names the tab
    // as the missing window. An unknown window ID gives the same wording with that ID.
    EXPECT_EQ(invoke("get_current_url", { { "windowId", "main" }, { "tabId", "tab_l" } }).value, Json("Window not found: tab_l"));
    EXPECT_EQ(invoke("get_current_url", { { "windowId", "gone" }, { "tabId", "tab_o" } }).value, Json("Window not found: gone"));
}

TEST_F(NavigationRelaysTest, OnlyTheLoginHostsAppsPageEndsASignIn)
{
    struct Case {
        char const* url;
        bool reached;
    };
    Case const cases[] = {
        { "https://portal.velk.example/Apps", true },
        { "https://portal.velk.example/tenant/Apps/home?code=c0de#state=s7", true },
        { "https://portal.velk.example/x?next=/Apps", true },
        { "https://portal.velk.example/apps", false },
        { "http://portal.velk.example/Apps", false },
        { "https://crm.velk.example/Apps", false },
        { "https://portal.velk.example.evil.example/Apps", false },
        { "https://portal.velk.example", false },
        { "https://portal.velk.example:443/Apps", false },
        { "HTTPS://portal.velk.example/Apps", false },
    };
    std::vector<std::string> expected;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto reply = invoke("check_oauth_redirect", { { "url", c.url } }, "main");
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, c.reached ? Json("APPS_PAGE_REACHED") : Json(nullptr));
        if (c.reached)
            expected.push_back("apps-page-reached " + Json(c.url).dump());
    }
    EXPECT_EQ(events(), expected);
    auto const lines = testsupport::log_lines();
    // The logged address stops before the query and fragment, while the event carries the address
    // in full. The sign-in code "c0de" may therefore appear in the event but in no log line, as
    // the loop below checks.
    EXPECT_TRUE(std::ranges::count(lines,
                    "[app_lib::navigation][INFO] User reached Apps page: https://portal.velk.example/tenant/Apps/home")
        == 1);
    for (auto const& line : lines)
        EXPECT_EQ(line.find("c0de"), std::string::npos) << line;
    EXPECT_EQ(invoke("check_oauth_redirect", { { "url", 7 } }).ok, false);
}

TEST_F(NavigationRelaysTest, AppsPageIsReportedWithoutAMainWindow)
{
    add_view("tab_1", "https://portal.velk.example/");
    m_app.driver().close_by_user("main");
    m_app.driver().wait_idle();
    runtime::WindowDef settings;
    settings.label = "settings";
    settings.url = "/settings";
    ASSERT_TRUE(m_app.app().create_window(settings));
    m_app.driver().listen("settings", "apps-page-reached");
    auto reply = invoke("check_oauth_redirect", { { "url", "https://portal.velk.example/Apps" } }, "settings");
    EXPECT_EQ(reply.value, Json("APPS_PAGE_REACHED"));
    // Waiting first gives the empty list its meaning, since an event might otherwise still be
    // under way. The page in "settings" listens and made the call itself, yet receives nothing,
    // while the reply still reports the page as reached.
    m_app.driver().wait_idle();
    EXPECT_TRUE(m_app.driver().webview("settings")->events.empty());
}

TEST_F(NavigationRelaysTest, DeepLinkDropsEveryWebSchemePrefix)
{
    struct Case {
        char const* url;
        char const* link;
    };
    Case const cases[] = {
        { "https://crm.velk.example/a/b", "velk-desktop://crm.velk.example/a/b" },
        { "http://crm.velk.example/a", "velk-desktop://crm.velk.example/a" },
        { "crm.velk.example/a", "velk-desktop://crm.velk.example/a" },
        { "https://crm.velk.example/r?next=https://x.example/&b=http://y", "velk-desktop://crm.velk.example/r?next=x.example/&b=y" },
    };
    for (auto const& c : cases) {
        // "current_url" is set to a different address on purpose: the link must be built from
        // "url".
        Json config { { "id", "tab_1" }, { "title", "t" }, { "url", c.url }, { "current_url", "https://ignored.example/" },
            { "active", false }, { "window_id", "main" } };
        EXPECT_EQ(invoke("generate_deep_link", { { "tabConfig", config } }).value, Json(c.link)) << c.url;
    }
}

TEST_F(NavigationRelaysTest, NotificationsGoOutUnlessSwitchedOff)
{
    EXPECT_EQ(invoke("show_notification", { { "title", "A" }, { "state", "<b>B</b>" } }).value, Json(nullptr));
    auto shown = m_app.system().notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "A");
    EXPECT_EQ(shown[0].body, "<b>B</b>"); // escaped by the desktop service's client, see the system tests
    // Makes the system double report a failure with this text, to show that the command passes the
    // reason on behind its own prefix.
    m_app.system().fail("show_notification", "no service");
    EXPECT_EQ(invoke("show_notification", { { "title", "A" }, { "state", "" } }).value,
        Json("Failed to show notification: no service"));
}

TEST_F(NavigationRelaysTest, ClosesEveryDetachedWindowAndNothingElse)
{
    // With no detached window open the command still succeeds with a null reply.
    EXPECT_EQ(invoke("close_all_detached_windows").value, Json(nullptr));
    std::vector<std::string> labels;
    // "detachedx" merely begins like the type to be closed, so its window must survive. The reply
    // to each call is the label of the new window.
    for (auto const* type : { "detached", "detached", "detachedx" }) {
        auto reply = invoke("create_window", { { "windowType", type }, { "options", { { "url", "/window" } } } });
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        labels.push_back(reply.value.get<std::string>());
    }
    // The window may appear after the command has replied, so each label is polled for up to 1000
    // times 5 ms, about five seconds. The loop itself does not fail when time runs out.
    for (auto const& label : labels)
        for (int i = 0; i < 1000 && !m_app.driver().window(label); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(invoke("close_all_detached_windows").value, Json(nullptr));
    m_app.driver().wait_idle();
    // The outcome is read from the window model. The two detached windows must be gone from it,
    // while the similarly named one and "other" must still be there.
    EXPECT_FALSE(m_manager->tab_count(labels[0]));
    EXPECT_FALSE(m_manager->tab_count(labels[1]));
    EXPECT_TRUE(m_manager->tab_count(labels[2]));
    EXPECT_TRUE(m_manager->tab_count("other"));
}

} // namespace
