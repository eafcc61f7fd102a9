// Who may send which command: the shell's own pages, a hosted page in a tab and the sign-in
// page, each asking for a command meant only for the web interface and for an injected
// script's command that names its own or another tab.

#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "commands/command_table.hpp"
#include "commands/invoke_handler.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

using runtime::Json;
using testsupport::TestApp;

namespace {

void shell_commands(runtime::Builder& builder)
{
    builder.invoke_handler(velk::invoke_handler);
    builder.setup([](runtime::App const& app) -> runtime::Result<> {
        app.manage(testsupport::make_window_manager(app));
        return {};
    });
}

Json tab_config(char const* id)
{
    return Json { { "id", id }, { "title", id }, { "url", "https://x.example/" }, { "active", true }, { "window_id", "main" } };
}

class CallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const& app = m_app.app();
        ASSERT_TRUE(app.add_child_webview("main", runtime::ChildWebviewDef { .label = "tab_1", .url = "https://x.example/" }));
        ASSERT_TRUE(app.add_child_webview("main", runtime::ChildWebviewDef { .label = "velk-login", .url = "https://portal.example/" }));
        for (auto const* id : { "tab_1", "tab_2" }) {
            auto opened = m_app.driver().invoke("main", "open_tab", { { "windowId", "main" }, { "tabConfig", tab_config(id) } });
            ASSERT_TRUE(opened.ok) << opened.value.dump();
        }
    }

    TestApp m_app { shell_commands };
};

TEST_F(CallerTest, EachPageMaySendOnlyWhatIsMeantForIt)
{
    struct Case {
        char const* page;
        char const* command;
        Json args;
        Json reply; // a refusal, a handler's reply or its failure text
    };
    auto const refused = [](char const* command) { return Json(fmt::format("Command {} may not be sent from this page", command)); };
    auto const title = [](char const* tab) { return Json { { "tabId", tab }, { "title", "New" } }; };
    auto const activate = Json { { "windowId", "main" }, { "tabId", "tab_1" } };
    auto const kanto = Json { { "data", nullptr } };

    Case const cases[] {
        // A command of the web interface only.
        { "main", "set_active_tab", activate, Json(nullptr) },
        { "tab_1", "set_active_tab", activate, refused("set_active_tab") },
        { "velk-login", "set_active_tab", activate, refused("set_active_tab") },
        { "tab_1", "open_tab", { { "windowId", "main" }, { "tabConfig", tab_config("tab_9") } }, refused("open_tab") },
        // A command of the tab script: its own tab only, unless the shell sends it.
        { "main", "update_tab_title", title("tab_2"), Json(nullptr) },
        { "tab_1", "update_tab_title", title("tab_1"), Json(nullptr) },
        { "tab_1", "update_tab_title", title("tab_2"), refused("update_tab_title") },
        { "velk-login", "update_tab_title", title("tab_1"), refused("update_tab_title") },
        // Shared by the web interface and the tab script.
        { "tab_1", "show_webview", { { "webviewId", "tab_1" } }, Json(nullptr) },
        { "tab_1", "show_webview", { { "webviewId", "tab_2" } }, refused("show_webview") },
        // Sent by no script and needed by no hosted page: the shell's own, even for the
        // caller's own window or web view.
        { "tab_1", "close_window", { { "windowId", "settings" } }, refused("close_window") },
        { "tab_1", "close_window", { { "windowId", "main" } }, refused("close_window") },
        { "tab_1", "create_window", { { "windowType", "detached" }, { "options", { { "url", "/login" } } } }, refused("create_window") },
        { "velk-login", "create_window", { { "windowType", "detached" } }, refused("create_window") },
        { "tab_1", "close_updater_window", Json::object(), refused("close_updater_window") },
        { "tab_1", "update_tab_pane", { { "tabId", "tab_1" }, { "isRightPane", true } }, refused("update_tab_pane") },
        { "tab_1", "get_webview_url", { { "webviewId", "tab_1" } }, refused("get_webview_url") },
        { "velk-login", "get_webview_url", { { "webviewId", "velk-login" } }, refused("get_webview_url") },
        { "tab_1", "navigate_webview", { { "webviewId", "tab_1" }, { "action", { { "type", "back" } } } }, refused("navigate_webview") },
        { "tab_1", "inject_toggle_maximize", Json::object(), refused("inject_toggle_maximize") },
        { "main", "get_webview_url", { { "webviewId", "velk-login" } }, Json("https://portal.example/") },
        // The injected scripts' commands: the tabs', not the sign-in page's.
        { "velk-login", "toggle_maximize", Json::object(), refused("toggle_maximize") },
        { "velk-login", "set_focused_webview", { { "tabId", "velk-login" } }, refused("set_focused_webview") },
        { "velk-login", "emit_open_new_tab", { { "url", "https://x.example/" } }, refused("emit_open_new_tab") },
        { "tab_1", "emit_open_new_tab", { { "url", "https://x.example/" } }, Json(nullptr) },
        // What hosted pages call of their own accord, in tabs and in the sign-in page.
        { "velk-login", "check_oauth_redirect", { { "url", "https://x.example/" } }, Json(nullptr) },
        { "tab_1", "generate_deep_link", { { "tabConfig", tab_config("tab_1") } }, Json("velk-desktop://x.example/") },
        // The sign-in extraction script's command.
        { "velk-login", "send_kanto_apps", kanto, Json(nullptr) },
        { "main", "send_kanto_apps", kanto, refused("send_kanto_apps") },
        { "tab_1", "send_kanto_apps", kanto, refused("send_kanto_apps") },
        // The sign-in hand-over and downloads written whole: the shell's.
        { "tab_1", "get_login_redirect_state", Json::object(), refused("get_login_redirect_state") },
        { "velk-login", "clear_login_redirect_state", Json::object(), refused("clear_login_redirect_state") },
        { "tab_1", "save_download", { { "data", Json::array() }, { "filename", "a.txt" } }, refused("save_download") },
        // The environment a hosted page was chosen in.
        { "tab_1", "save_environment_url", { { "environmentUrl", "https://x" } }, Json(nullptr) },
        { "velk-login", "save_environment_url", { { "environmentUrl", "https://x" } }, Json(nullptr) },
        { "main", "get_login_redirect_state", Json::object(), Json(nullptr) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.command + " " + c.args.dump());
        auto reply = m_app.driver().invoke(c.page, c.command, c.args);
        EXPECT_EQ(reply.value, c.reply);
    }
}

TEST_F(CallerTest, OnlyAShownTabMayClaimTheFocus)
{
    auto manager = m_app.app().state<velk::WindowManager>();
    auto claim = [&](char const* page, char const* tab) {
        return m_app.driver().invoke(page, "set_focused_webview", { { "tabId", tab } }).value;
    };
    // The web interface names the tab it shows; a page kept out of sight may not claim it.
    EXPECT_EQ(claim("main", "tab_2"), Json(nullptr));
    EXPECT_EQ(claim("tab_1", "tab_1"), Json("Webview tab_1 is not shown"));
    EXPECT_EQ(manager->focused_tab_id(), "tab_2");
    ASSERT_TRUE(m_app.app().get_webview("tab_1")->show());
    EXPECT_EQ(claim("tab_1", "tab_1"), Json(nullptr));
    EXPECT_EQ(manager->focused_tab_id(), "tab_1");
    ASSERT_TRUE(m_app.app().get_webview("tab_1")->hide());
    EXPECT_EQ(claim("main", "tab_2"), Json(nullptr));
    EXPECT_EQ(claim("tab_1", "tab_1"), Json("Webview tab_1 is not shown"));
    EXPECT_EQ(manager->focused_tab_id(), "tab_2");
}

TEST_F(CallerTest, RefusalChangesNothingAndComesBeforeArgumentReading)
{
    // A page that may not send a command learns nothing about its arguments.
    auto refused = m_app.driver().invoke("tab_1", "close_all_tabs", Json::object());
    EXPECT_EQ(refused.value, Json("Command close_all_tabs may not be sent from this page"));
    auto renamed = m_app.driver().invoke("tab_1", "update_tab_title", { { "tabId", "tab_2" }, { "title", "Spoof" } });
    EXPECT_FALSE(renamed.ok);

    auto layout = m_app.driver().invoke("main", "get_window_layout", { { "windowId", "main" } });
    ASSERT_TRUE(layout.ok);
    ASSERT_EQ(layout.value["tabs"].size(), 2u);
    EXPECT_EQ(layout.value["tabs"][1]["title"], "tab_2");
}

// The own-id rule reads what the command table says an argument names, so every argument
// that carries a tab, web view or window label must say so.
TEST(CommandTableInputs, EveryArgumentThatNamesATabWebViewOrWindowSaysSo)
{
    std::map<std::string_view, velk::Names> const naming {
        { "tabId", velk::Names::Tab },
        { "webviewId", velk::Names::Webview },
        { "windowId", velk::Names::Window },
        { "windowLabel", velk::Names::Window },
        { "detachedWindowId", velk::Names::Window },
        { "targetWindowId", velk::Names::Window },
    };
    std::size_t checked = 0;
    for (auto const& command : velk::command_table()) {
        for (auto const& input : command.inputs) {
            SCOPED_TRACE(std::string(command.name) + " " + std::string(input.key));
            auto expected = naming.find(input.key);
            EXPECT_EQ(input.names, expected == naming.end() ? velk::Names::Nothing : expected->second);
            if (input.names != velk::Names::Nothing) {
                EXPECT_EQ(input.kind, velk::ArgKind::String);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 20u);
}

TEST_F(CallerTest, TheMainWebViewOnARemotePageIsNoShellPage)
{
    m_app.driver().navigate_page("main", "https://elsewhere.example/");
    auto reply = m_app.driver().invoke("main", "get_window_layout", { { "windowId", "main" } });
    EXPECT_EQ(reply.value, Json("Command get_window_layout may not be sent from this page"));
}

} // namespace
