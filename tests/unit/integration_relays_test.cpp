// The sign-in's relays from hosted pages to the web interface: the application list of the
// extraction script and the chosen environment, which is passed on only when the sign-in
// can trust it.

#include "support/files.hpp"
#include "support/log_lines.hpp"
#include "support/test_app.hpp"

#include "commands/invoke_handler.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

using runtime::Json;
using testsupport::log_lines;
using testsupport::TestApp;

namespace {

class RelaysTest : public ::testing::Test {
protected:
    // The relays are called from "velk-login", a child webview inside "main", while "main" listens
    // for what they emit. m_app is declared last but is still built before this body runs.
    RelaysTest()
    {
        runtime::ChildWebviewDef def;
        def.label = "velk-login";
        def.url = "https://portal.velk.example/Apps";
        EXPECT_TRUE(m_app.app().add_child_webview("main", std::move(def)));
        for (auto const* event : { "kanto-apps-received", "environment-selected" })
            m_app.driver().listen("main", event);
    }

    // The log target is set here because ASSERT macros cannot be used in a constructor. The tests
    // that read log_lines() depend on it.
    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
    }

    // Gives each event as its name, a space and the payload's JSON, so a string payload keeps its
    // quotes. The list grows over the whole test and is never reset between calls.
    std::vector<std::string> events()
    {
        m_app.driver().wait_idle();
        std::vector<std::string> out;
        auto main = m_app.driver().webview("main");
        for (auto const& event : main->events)
            out.push_back(event.event + " " + event.payload.dump());
        return out;
    }

    TestApp m_app { [](runtime::Builder& builder) { builder.invoke_handler(velk::invoke_handler); } };
};

TEST_F(RelaysTest, ApplicationListReachesTheInterfaceAsSent)
{
    // The list is passed as a string and must arrive as that same string, not parsed into an
    // array; this is why Json(list).dump(), with its escaped quotes, is expected below.
    auto const list = R"([{"title":"CRM","url":"https://crm.velk.example"}])";
    EXPECT_EQ(m_app.driver().invoke("velk-login", "send_kanto_apps", { { "data", list } }).value, Json(nullptr));
    // A call without "data" is still relayed, with a null payload.
    EXPECT_EQ(m_app.driver().invoke("velk-login", "send_kanto_apps", Json::object()).value, Json(nullptr));
    EXPECT_EQ(events(), (std::vector<std::string> {
        "kanto-apps-received " + Json(list).dump(),
        "kanto-apps-received null",
    }));
    EXPECT_EQ(log_lines().front(), "[app_lib::integration][INFO] Sending kanto apps data to frontend");
}

TEST_F(RelaysTest, OnlyATrustedEnvironmentIsPassedOn)
{
    struct Case {
        char const* url;
        bool passed;
    };
    // The scheme and the host decide: plain http is refused, a trusted address inside another
    // host's query does not help, and the bare domain is refused although its subdomains pass.
    Case const cases[] = {
        { "https://portal.velk.example/Apps", true },
        { "https://crm.velk.example/", true },
        { "http://crm.velk.example/", false },
        { "https://evil.example/?https://crm.velk.example/", false },
        { "https://velk.example/", false },
    };
    std::vector<std::string> expected;
    for (auto const& test : cases) {
        SCOPED_TRACE(test.url);
        // The reply is null whether or not the address is passed on, so only the events show the
        // difference.
        EXPECT_EQ(m_app.driver().invoke("main", "save_environment_url", { { "environmentUrl", test.url } }).value, Json(nullptr));
        if (test.passed)
            expected.push_back("environment-selected " + Json(test.url).dump());
        // Since events() accumulates, comparing after each row also shows that a refused address
        // added nothing.
        EXPECT_EQ(events(), expected);
    }
    auto lines = log_lines();
    EXPECT_TRUE(std::ranges::count(lines, "[app_lib::integration][INFO] Environment selected: https://evil.example/") == 1);
    EXPECT_TRUE(std::ranges::count(lines,
        "[app_lib::integration][WARN] Ignored an environment address outside the trusted domains: https://evil.example/") == 1);
}

TEST_F(RelaysTest, HostedPagesChooseTheEnvironmentForTheMainWindowAlone)
{
    ASSERT_TRUE(m_app.app().add_child_webview("main", { .label = "tab_1", .url = "https://crm.velk.example/" }));
    runtime::WindowDef settings;
    settings.label = "settings";
    settings.url = "/settings";
    ASSERT_TRUE(m_app.app().create_window(settings));
    // Both pages listen too, so an event sent to more than the main window would show up in their
    // lists.
    for (auto const* page : { "tab_1", "settings" })
        m_app.driver().listen(page, "environment-selected");
    auto const settings_file = m_app.root() / "config" / "app-settings.json";
    // The stored address differs from the one chosen below, so a relay that wrote settings would
    // change the file.
    auto const saved = R"({"environmentUrl":"https://portal.velk.example/Apps"})";
    testsupport::write_text(settings_file, saved);

    for (auto const* page : { "tab_1", "velk-login" }) {
        SCOPED_TRACE(page);
        auto reply = m_app.driver().invoke(page, "save_environment_url", { { "environmentUrl", "https://crm.velk.example/" } });
        EXPECT_EQ(reply.value, Json(nullptr));
    }
    auto const chosen = "environment-selected " + Json("https://crm.velk.example/").dump();
    // One event for each of the two calling pages; choosing the same address again is not filtered
    // out.
    EXPECT_EQ(events(), (std::vector<std::string> { chosen, chosen }));
    EXPECT_TRUE(m_app.driver().webview("tab_1")->events.empty());
    EXPECT_TRUE(m_app.driver().webview("settings")->events.empty());
    // The interface stores the environment itself; the relay writes no settings.
    EXPECT_EQ(testsupport::read_text(settings_file), saved);
}

TEST_F(RelaysTest, NothingIsSentWithoutTheMainWindow)
{
    runtime::WindowDef settings;
    settings.label = "settings";
    settings.url = "/settings";
    ASSERT_TRUE(m_app.app().create_window(settings));
    // The settings window listens so that an event redirected to it, once "main" is gone, would be
    // noticed.
    m_app.driver().listen("settings", "environment-selected");
    m_app.driver().close_by_user("main");
    // With no window to send to, the call still answers null and not an error.
    EXPECT_EQ(m_app.driver().invoke("settings", "save_environment_url", { { "environmentUrl", "https://crm.velk.example/" } }).value,
        Json(nullptr));
    m_app.driver().wait_idle();
    EXPECT_TRUE(m_app.driver().webview("settings")->events.empty());
}

} // namespace
