// A returning user's first tab made ahead, in the assembled program on the headless backend:
// made at setup, loaded only once the sign-in view's applications page has arrived, taken
// over by the home page's first tab at that address, and closed unused on every other turn.

#include "config/app_config.hpp"
#include "webview/prepared_tab.hpp"

#include "support/files.hpp"
#include "support/program.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"
#include "runtime/system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using runtime::Json;
using namespace std::chrono_literals;

namespace {

constexpr char environment[] = "https://portal.velk.example/Apps";
constexpr char application[] = "https://cluster.velk.example/";
constexpr char const* prepared = velk::prepared_tab_label;

velk::AppConfig settings(std::string const& environment_url, std::string const& last_opened_url)
{
    auto config = velk::default_config();
    if (!environment_url.empty())
        config.environment_url = environment_url;
    if (!last_opened_url.empty())
        config.last_opened_url = last_opened_url;
    return config;
}

// The steps are public: the cases below take them as functions of the fixture.
class PreparedTabTest : public ::testing::Test {
public:
    void start(std::string const& environment_url = environment, std::string const& last_opened_url = application)
    {
        m_app = testsupport::start_program([&](runtime::RecordingSystem& system) {
            auto folder = *system.known_folder(runtime::KnownFolder::AppConfig);
            testsupport::write_text(folder / "app-settings.json", *velk::app_config_file_text(settings(environment_url, last_opened_url)));
        });
        driver().wait_idle();
    }
    void TearDown() override
    {
        m_app.reset();
        runtime::log::clear_target();
    }

    runtime::HeadlessDriver& driver() { return m_app->driver(); }

    // The sign-in page's view at `url`: its first document arrives at once.
    void sign_in_at(std::string const& url)
    {
        auto made = driver().invoke("main", "create_login_webview",
            { { "windowLabel", "main" }, { "initialUrl", url }, { "x", 0 }, { "y", 40 }, { "width", 800 }, { "height", 560 } });
        ASSERT_TRUE(made.ok) << made.value.dump();
        driver().wait_idle();
    }
    void open_first_tab(std::string const& url)
    {
        auto made = driver().invoke("main", "create_tab_webview",
            { { "windowLabel", "main" }, { "tabId", "tab_1" }, { "url", url }, { "x", 0 }, { "y", 80 }, { "width", 700 },
                { "height", 500 } });
        ASSERT_TRUE(made.ok) << made.value.dump();
        driver().wait_idle();
    }
    [[nodiscard]] std::size_t webview_count() { return driver().webview_labels().size(); }
    [[nodiscard]] bool prepared_exists() { return driver().webview(prepared).has_value(); }

private:
    std::unique_ptr<testsupport::TestApp> m_app;
};

bool started_with_prepared_script(runtime::HeadlessWebview const& view)
{
    return std::any_of(view.scripts.begin(), view.scripts.end(),
        [](std::string const& script) { return script.find("\"tab_prepared-first\"") != std::string::npos; });
}

TEST_F(PreparedTabTest, MadeAtSetupBlankAndHiddenWithTheTabScript)
{
    start();
    auto view = driver().webview(prepared);
    ASSERT_TRUE(view) << testsupport::read_text(runtime::log::current_file());
    EXPECT_EQ(view->window_label, "main");
    EXPECT_EQ(view->url, "about:blank");
    EXPECT_FALSE(view->visible);
    EXPECT_NE(view->document_script.find("const TAB_ID = \"tab_prepared-first\""), std::string::npos);
    // Its page cannot show it before a tab has it.
    ASSERT_TRUE(driver().invoke(prepared, "show_webview", { { "webviewId", prepared } }).ok);
    EXPECT_FALSE(driver().webview(prepared)->visible);
    // Its blank page, unloading for the application, asks for the script again: the
    // application's document has it natively, and the attempts would outlive the label.
    auto const scripts = driver().webview(prepared)->scripts.size();
    ASSERT_TRUE(driver().invoke(prepared, "request_reinject_scripts", { { "tabId", prepared } }).ok);
    driver().advance(std::chrono::seconds(20));
    EXPECT_EQ(driver().webview(prepared)->scripts.size(), scripts);
    EXPECT_EQ(testsupport::read_text(runtime::log::current_file()).find("Re-injection requested"), std::string::npos);
}

TEST_F(PreparedTabTest, NotMadeWithoutTwoTrustedAddresses)
{
    struct Case {
        char const* name;
        std::string environment_url;
        std::string last_opened_url;
    };
    Case const cases[] = {
        { "no application", environment, "" },
        { "no environment", "", application },
        { "an untrusted application", environment, "https://cluster.elsewhere.example/" },
        { "plain http", environment, "http://cluster.velk.example/" },
        { "an untrusted environment", "https://portal.elsewhere.example/Apps", application },
    };
    for (auto const& c : cases) {
        start(c.environment_url, c.last_opened_url);
        EXPECT_FALSE(prepared_exists()) << c.name;
        TearDown();
    }
}

// What happens between the start and the home page's first tab, and what it comes to.
TEST_F(PreparedTabTest, HandedOverOnlyToTheFirstTabOfItsAddressAfterTheSignIn)
{
    struct Case {
        char const* name;
        std::function<void(PreparedTabTest&)> between;
        std::string first_tab_url;
        bool loaded;      // the application's load was started in the prepared view
        bool handed_over; // tab_1 is the prepared view
    };
    auto signed_in = [](PreparedTabTest& t) { t.sign_in_at(environment); };
    Case const cases[] = {
        { "signed in, the same address", signed_in, application, true, true },
        { "signed in, another address",
            signed_in, "https://cluster.velk.example/other", true, false },
        { "the sign-in shows its form",
            [](PreparedTabTest& t) { t.sign_in_at("https://portal.velk.example/Account/Login"); }, application, false, false },
        { "no sign-in within the limit",
            [](PreparedTabTest& t) { t.driver().advance(velk::prepared_sign_in_limit); }, application, false, false },
        { "a tab before the sign-in", [](PreparedTabTest&) {}, application, false, false },
        { "signed in, then signed out",
            [](PreparedTabTest& t) {
                t.sign_in_at(environment);
                ASSERT_TRUE(t.driver().invoke("main", "clear_cookies").ok);
            },
            application, true, false },
        { "signed in, then another application chosen",
            [](PreparedTabTest& t) {
                t.sign_in_at(environment);
                auto changed = t.driver().invoke("main", "update_app_config",
                    { { "config", velk::app_config_to_json(settings(environment, "https://crm.velk.example/")) } });
                ASSERT_TRUE(changed.ok) << changed.value.dump();
            },
            application, true, false },
        { "signed in, then settings that keep both addresses",
            [](PreparedTabTest& t) {
                t.sign_in_at(environment);
                auto changed = t.driver().invoke("main", "update_app_config",
                    { { "config", velk::app_config_to_json(settings(environment, application)) } });
                ASSERT_TRUE(changed.ok) << changed.value.dump();
            },
            application, true, true },
        { "signed in, no tab within the limit",
            [](PreparedTabTest& t) {
                t.sign_in_at(environment);
                t.driver().advance(velk::prepared_hand_over_limit);
            },
            application, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        ASSERT_TRUE(prepared_exists());
        // Watch the prepared view's address as it changes, up to its last moment.
        c.between(*this);
        ASSERT_FALSE(HasFatalFailure());
        driver().wait_idle();
        if (auto view = driver().webview(prepared)) {
            EXPECT_EQ(view->url, c.loaded ? application : "about:blank");
        }
        auto const loaded_line = runtime::log::current_file().empty()
            ? std::string()
            : testsupport::read_text(runtime::log::current_file());
        EXPECT_EQ(loaded_line.find("[TabWebview] Signed in: the first tab made ahead loads") != std::string::npos, c.loaded);

        auto const before = webview_count();
        open_first_tab(c.first_tab_url);
        EXPECT_FALSE(prepared_exists());
        auto tab = driver().webview("tab_1");
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->url, c.first_tab_url);
        EXPECT_EQ(started_with_prepared_script(*tab), c.handed_over);
        // Handed over: no web view more; else the prepared one went (unless gone already)
        // and a new one came.
        if (c.handed_over) {
            EXPECT_EQ(webview_count(), before);
        }
        EXPECT_FALSE(tab->visible);
        EXPECT_EQ(tab->position.x, 0);
        EXPECT_EQ(tab->position.y, 80);
        EXPECT_EQ(tab->size.width, 700u);
        EXPECT_EQ(tab->size.height, 500u);
        EXPECT_NE(tab->document_script.find("const TAB_ID = \"tab_1\""), std::string::npos);
        if (c.handed_over) {
            // The document under way is told its tab's id by the tab's own script.
            EXPECT_FALSE(tab->scripts.empty());
            EXPECT_NE(tab->scripts.back().find("const TAB_ID = \"tab_1\""), std::string::npos);
        }
        TearDown();
    }
}

} // namespace
