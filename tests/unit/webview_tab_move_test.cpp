// A tab's web view that goes with its tab to another window, on the headless backend: the
// detach and attach commands move it, page and all, the tab script in its page and the
// checks of its calls follow its new id, the new window's page takes it up through
// create_tab_webview, and one that no page takes up is closed after a minute.

#include "support/log_lines.hpp"
#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "commands/invoke_handler.hpp"
#include "webview/kept_webviews.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using runtime::Json;
using testsupport::log_lines;
using testsupport::TestApp;

namespace {

constexpr char const page_url[] = "https://crm.velk.example/form";

Json tab(std::string const& id, bool active)
{
    return { { "id", id }, { "title", "T " + id }, { "url", page_url }, { "active", active }, { "window_id", "main" } };
}

class TabMoveTest : public ::testing::Test {
protected:
    TabMoveTest()
        : m_app([this](runtime::Builder& builder) {
            builder.invoke_handler(velk::invoke_handler);
            builder.setup([this](runtime::App const& app) -> runtime::Result<> {
                m_manager = testsupport::make_window_manager(app);
                m_manager->set_webview_keeper(velk::tab_webview_keeper(app));
                app.manage(m_manager);
                return {};
            });
        })
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(runtime::log::set_file_target({ m_app.root() / "logs", "test", 0 }).has_value());
        for (auto const* id : { "tab_stays", "tab_form" }) {
            auto opened = invoke("open_tab", { { "windowId", "main" }, { "tabConfig", tab(id, true) } });
            ASSERT_TRUE(opened.ok) << opened.value.dump();
        }
        auto created = show("main", "tab_form");
        ASSERT_TRUE(created.ok) << created.value.dump();
        // The page as the user left it: its document and what its scripts were given.
        m_page = *m_app.driver().webview("tab_form");
    }

    runtime::Reply invoke(std::string const& command, Json args, std::string const& from = "main")
    {
        return m_app.driver().invoke(from, command, std::move(args));
    }

    // As a window's page asks for a tab's web view.
    runtime::Reply show(std::string const& window, std::string const& id)
    {
        return invoke("create_tab_webview", { { "windowLabel", window }, { "tabId", id }, { "url", page_url }, { "x", 0 },
                                                { "y", 40 }, { "width", 700 }, { "height", 500 } });
    }

    // Detaches the form tab: the new window and the tab's id there.
    std::pair<std::string, std::string> detach()
    {
        auto reply = invoke("detach_tab", { { "windowId", "main" }, { "tabId", "tab_form" } });
        EXPECT_TRUE(reply.ok) << reply.value.dump();
        auto label = reply.ok ? reply.value.get<std::string>() : std::string();
        auto layout = m_manager->get_window_layout(label);
        EXPECT_TRUE(layout && layout->tabs.size() == 1);
        return { label, layout && !layout->tabs.empty() ? layout->tabs.front().id : std::string() };
    }

    std::shared_ptr<velk::WindowManager> m_manager;
    TestApp m_app;
    runtime::HeadlessWebview m_page;
};

TEST_F(TabMoveTest, TornOffAndDroppedBackTheTabKeepsItsPage)
{
    auto& driver = m_app.driver();
    auto const [window, moved] = detach();
    ASSERT_TRUE(moved.starts_with("tab_"));
    EXPECT_FALSE(driver.webview("tab_form"));
    auto view = driver.webview(moved);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->window_label, window);
    EXPECT_FALSE(view->visible);
    EXPECT_EQ(view->url, m_page.url);
    // Its document had the tab script already: it is told the new id, and that is all.
    ASSERT_EQ(view->scripts.size(), m_page.scripts.size() + 1);
    EXPECT_EQ(view->scripts.back(), "window.__VELK_TAB_ID__ = \"" + moved + "\";");
    EXPECT_NE(view->document_script.find("const TAB_ID = \"" + moved + "\";"), std::string::npos);
    driver.advance(6s);
    EXPECT_EQ(driver.webview(moved)->scripts.size(), m_page.scripts.size() + 1);

    // The page's calls name its own tab by the new id only.
    // (Its own, but not yet shown: it may not claim the focus until its window shows it.)
    EXPECT_EQ(invoke("set_focused_webview", { { "tabId", moved } }, moved).value, Json("Webview " + moved + " is not shown"));
    EXPECT_EQ(invoke("set_focused_webview", { { "tabId", "tab_form" } }, moved).value,
        Json("Command set_focused_webview may not be sent from this page"));
    EXPECT_TRUE(invoke("update_tab_title", { { "tabId", moved }, { "title", "Moved" } }, moved).ok);

    // The new window's page takes it up: placed where the page says, still the same page.
    ASSERT_TRUE(show(window, moved).ok);
    view = driver.webview(moved);
    EXPECT_EQ(view->scripts.size(), m_page.scripts.size() + 1);
    EXPECT_EQ(view->position.y, 40);
    EXPECT_EQ(view->size.width, 700u);
    auto const placed = "[app_lib::login_webview][INFO] [TabWebview] Placed " + moved + " with the page it kept";
    auto const lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), placed), 1);
    ASSERT_TRUE(invoke("show_webview", { { "webviewId", moved } }).ok);

    // Dropped back: the web view goes along into the main window and the torn-off one closes.
    auto layout = m_manager->get_window_layout(window);
    ASSERT_TRUE(layout);
    auto config = velk::tab_config_to_json(layout->tabs.front());
    auto attached = invoke("attach_tab",
        { { "detachedWindowId", window }, { "targetWindowId", "main" }, { "tabConfig", config }, { "position", 0 } });
    ASSERT_TRUE(attached.ok) << attached.value.dump();
    // The close goes through the window's close request: a few turns of the loop.
    for (int turn = 0; turn < 10 && driver.window(window); ++turn)
        driver.wait_idle();
    EXPECT_FALSE(driver.window(window));
    view = driver.webview(moved);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->window_label, "main");
    EXPECT_FALSE(view->visible);
    ASSERT_TRUE(show("main", moved).ok);
    driver.advance(6s);
    view = driver.webview(moved);
    EXPECT_EQ(view->url, m_page.url);
    EXPECT_EQ(view->scripts.size(), m_page.scripts.size() + 1);

    // Taken up once: a later creation makes a fresh web view, as for any tab.
    ASSERT_TRUE(show("main", moved).ok);
    EXPECT_EQ(driver.webview(moved)->scripts, std::vector<std::string> { driver.webview(moved)->document_script });
}

TEST_F(TabMoveTest, AWebviewNoPageTakesUpClosesAfterAMinute)
{
    auto& driver = m_app.driver();
    auto const [window, moved] = detach();
    driver.advance(59s);
    EXPECT_TRUE(driver.webview(moved));
    driver.advance(1s);
    EXPECT_FALSE(driver.webview(moved));
    EXPECT_FALSE(velk::tab_webview_kept(m_app.app(), moved));
    // The page that asks later gets the tab loaded afresh.
    ASSERT_TRUE(show(window, moved).ok);
    EXPECT_EQ(driver.webview(moved)->url, page_url);
}

TEST_F(TabMoveTest, APageDrivesOnlyTheWebviewsOfItsOwnWindow)
{
    auto const [window, moved] = detach();
    // The main page still knows the old label, and the torn-off one under its new label
    // is another window's.
    EXPECT_FALSE(invoke("plugin:webview|webview_show", { { "label", "tab_form" } }).ok);
    auto refused = invoke("plugin:webview|webview_show", { { "label", moved } });
    EXPECT_EQ(refused.value, Json("webview not found: " + moved));
    EXPECT_FALSE(m_app.driver().webview(moved)->visible);
    ASSERT_TRUE(show("main", "tab_stays").ok);
    EXPECT_TRUE(invoke("plugin:webview|webview_show", { { "label", "tab_stays" } }).ok);
    EXPECT_TRUE(m_app.driver().webview("tab_stays")->visible);

    // The zoom is the application's: the program's own pages set it in every window, a tab's
    // page in its own window only.
    auto const zoomed = invoke("plugin:webview|set_webview_zoom", { { "label", moved }, { "value", 1.5 } });
    EXPECT_TRUE(zoomed.ok) << zoomed.value.dump();
    EXPECT_EQ(m_app.driver().webview(moved)->zoom, 1.5);
    auto const from_tab
        = invoke("plugin:webview|set_webview_zoom", { { "label", moved }, { "value", 2.0 } }, "tab_stays");
    EXPECT_EQ(from_tab.value, Json("webview not found: " + moved));
    EXPECT_EQ(m_app.driver().webview(moved)->zoom, 1.5);
}

} // namespace
