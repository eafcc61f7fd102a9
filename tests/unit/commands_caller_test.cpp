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
        // Sent by no script: open, but a window may be named only by a page inside it.
        { "tab_1", "close_window", { { "windowId", "settings" } }, refused("close_window") },
        { "velk-login", "get_webview_url", { { "webviewId", "velk-login" } }, Json("https://portal.example/") },
        // The sign-in extraction script's command.
        { "velk-login", "send_kanto_apps", kanto, Json(nullptr) },
        { "main", "send_kanto_apps", kanto, refused("send_kanto_apps") },
        { "tab_1", "send_kanto_apps", kanto, refused("send_kanto_apps") },
        // The sign-in hand-over, downloads written whole and the environment: the shell's.
        { "tab_1", "get_login_redirect_state", Json::object(), refused("get_login_redirect_state") },
        { "velk-login", "clear_login_redirect_state", Json::object(), refused("clear_login_redirect_state") },
        { "tab_1", "save_download", { { "data", Json::array() }, { "filename", "a.txt" } }, refused("save_download") },
        { "tab_1", "save_environment_url", { { "environmentUrl", "https://x" } }, refused("save_environment_url") },
        { "main", "get_login_redirect_state", Json::object(), Json(nullptr) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.command + " " + c.args.dump());
        auto reply = m_app.driver().invoke(c.page, c.command, c.args);
        EXPECT_EQ(reply.value, c.reply);
    }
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
