// The tab commands over the window table: open, close, close all, activate and retitle,
// with their events, focus moves and window titles.

#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "commands/invoke_handler.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

using runtime::Json;
using testsupport::TestApp;

namespace {

// Sends the tab commands to a test app as the page of "main" would, and checks what they leave
// behind. A test opens tabs from JSON configs, runs a command, then reads back the layout, the
// events recorded for "main" and the window title. The manager that setup hands to the app is also
// kept in the fixture, so a test can move tabs between panes or set the focused id without a
// command. Recorded events pile up during a test, so the counts given to events_after are totals
// since its start.
Json tab(std::string const& id, bool active, std::optional<bool> right = std::nullopt)
{
    // The window_id is wrong on purpose: the tests can then see that opening a tab replaces it
    // with the id of the window that took the tab.
    Json out { { "id", id }, { "title", "Title " + id }, { "url", "https://x.example/" + id }, { "active", active },
        { "window_id", "elsewhere" } };
    // Without a value the key is left out altogether, which is a different input from the explicit
    // null that the first test sends.
    if (right)
        out["is_right_pane"] = *right;
    return out;
}

class TabsTest : public ::testing::Test {
protected:
    TabsTest()
        : m_app([this](runtime::Builder& builder) {
            builder.invoke_handler(velk::invoke_handler);
            builder.setup([this](runtime::App const& app) -> runtime::Result<> {
                // "ghost" has an entry but no window.
                m_manager = testsupport::make_window_manager(app, velk::WindowModel({ { "main", {} }, { "ghost", {} } }));
                app.manage(m_manager);
                return {};
            });
        })
    {
        // The page of "main" has to listen for an event before a test can wait for it, so a test
        // that needs another event name must add it here.
        for (auto const* event : { "tab-opened", "tab-closed", "tab-activated", "tabs-updated", "split-view-disabled",
                 "tab-title-updated" })
            m_app.driver().listen("main", event);
    }

    runtime::Reply invoke(std::string const& command, Json args)
    {
        // The caller is "main" even when the windowId in the arguments names another window.
        return m_app.driver().invoke("main", command, std::move(args));
    }

    void open(std::string const& window, Json config)
    {
        // A failed ASSERT in this helper ends the helper, not the test; the reply text is printed
        // so that the first failing open explains what follows.
        auto reply = invoke("open_tab", { { "windowId", window }, { "tabConfig", std::move(config) } });
        ASSERT_TRUE(reply.ok) << reply.value.dump();
    }

    Json layout(std::string const& window = "main")
    {
        // The reply is not checked for success: for an unknown window the value is the error text,
        // which some tests compare directly.
        return invoke("get_window_layout", { { "windowId", window } }).value;
    }

    // Events "main" received, as name and payload, once `count` of `last` have arrived.
    std::vector<runtime::ReceivedEvent> events_after(char const* last, std::size_t count)
    {
        // EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value. The list handed back is a copy of the whole record, earlier commands included.
        EXPECT_TRUE(m_app.driver().wait_for_event("main", last, count));
        return m_app.driver().webview("main")->events;
    }

    std::string title() { return m_app.driver().window("main")->title; }

    // Declared before m_app because the setup callback given to m_app's constructor assigns it. In
    // the other order its own default construction would come later and could wipe a pointer
    // already set.
    std::shared_ptr<velk::WindowManager> m_manager;
    TestApp m_app;
};

std::vector<std::string> names_of(std::vector<runtime::ReceivedEvent> const& events)
{
    std::vector<std::string> out;
    for (auto const& event : events)
        out.push_back(event.event);
    return out;
}

// The events of one name, in order.
std::vector<Json> payloads_of(std::vector<runtime::ReceivedEvent> const& events, std::string const& name)
{
    std::vector<Json> out;
    for (auto const& event : events) {
        if (event.event == name)
            out.push_back(event.payload);
    }
    return out;
}

TEST_F(TabsTest, OpenTabAppendsToTheLeftPaneAndAnnouncesIt)
{
    open("main", tab("tab_1", true));
    auto second = tab("tab_2", false);
    second["is_right_pane"] = nullptr;
    open("main", second);

    auto tabs = layout()["tabs"];
    ASSERT_EQ(tabs.size(), 2u);
    // Opening a tab clears the active flag of its pane's other tabs even when the new tab is
    // inactive, so here neither tab is active, yet the title already shows tab_2.
    EXPECT_FALSE(tabs[0]["active"]);
    EXPECT_FALSE(tabs[1]["active"]);
    EXPECT_EQ(title(), "VELK QV - Title tab_2");

    auto opened = payloads_of(events_after("tab-opened", 2), "tab-opened");
    ASSERT_EQ(opened.size(), 2u);
    // Comparing text pins the key order too. The current_url is filled from url, window_id is
    // replaced, and the null pane flag is passed on as null.
    EXPECT_EQ(runtime::to_json_text(opened[1]),
        R"({"id":"tab_2","title":"Title tab_2","url":"https://x.example/tab_2","current_url":"https://x.example/tab_2",)"
        R"("active":false,"window_id":"main","is_right_pane":null})");
}

TEST_F(TabsTest, OpenTabIntoTheRightPaneKeepsTheLeftPaneAndTitle)
{
    open("main", tab("tab_1", true));
    open("main", tab("tab_r1", true, true));
    open("main", tab("tab_r2", true, true));

    auto current = layout();
    EXPECT_TRUE(current["tabs"][0]["active"]);
    ASSERT_EQ(current["right_tabs"].size(), 2u);
    // Both right tabs were opened as active: tab_r2 clears the flag of tab_r1 but not that of
    // tab_1, since flags are kept per pane. The title stays with the left pane.
    EXPECT_FALSE(current["right_tabs"][0]["active"]);
    EXPECT_TRUE(current["right_tabs"][1]["active"]);
    EXPECT_EQ(current["right_tabs"][1]["window_id"], "main");
    EXPECT_EQ(title(), "VELK QV - Title tab_1");
}

TEST_F(TabsTest, OpenTabAnnouncesOnlyTabsOfExistingWindows)
{
    auto missing = invoke("open_tab", { { "windowId", "nope" }, { "tabConfig", tab("tab_0", true) } });
    EXPECT_EQ(missing.value, Json("Window not found: nope"));

    // An entry whose window does not exist takes the tab, silently.
    open("ghost", tab("tab_g", true));
    EXPECT_EQ(layout("ghost")["tabs"][0]["window_id"], "ghost");

    open("main", tab("tab_1", true));
    auto opened = payloads_of(events_after("tab-opened", 1), "tab-opened");
    // Had the "ghost" tab been announced, its event would have come first and been found here in
    // place of tab_1.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["id"], "tab_1");
}

TEST_F(TabsTest, CloseTabHandsTheActiveFlagToTheTabInItsPlace)
{
    struct Case {
        char const* active;
        char const* closed;
        char const* next_active; // nullptr: no tab-activated
    };
    Case const cases[] {
        { "t2", "t2", "t3" }, // the third of five: the new third
        { "t4", "t4", "t3" }, // the last: the new last
        { "t0", "t3", nullptr }, // an inactive tab changes no flag
    };
    // Counts the tab-closed events since the test began. From the second round on, close_all_tabs
    // first closes the four tabs left over, so the totals waited for are 1, 6 and 11.
    std::size_t closed_so_far = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.closed);
        ASSERT_TRUE(invoke("close_all_tabs", { { "windowId", "main" } }).ok);
        closed_so_far += closed_so_far == 0 ? 0 : 4;
        for (auto const* id : { "t0", "t1", "t2", "t3", "t4" })
            open("main", tab(id, false));
        ASSERT_TRUE(invoke("set_active_tab", { { "windowId", "main" }, { "tabId", c.active } }).ok);
        // No tab has this id, so finding it unchanged after the close proves that the focus was
        // not moved.
        m_manager->set_focused_tab_id("before");
        // Earlier rounds leave their own tab-activated events, so the check is made on the growth
        // of this count.
        auto activated_before = payloads_of(m_app.driver().webview("main")->events, "tab-activated").size();

        ASSERT_TRUE(invoke("close_tab", { { "windowId", "main" }, { "tabId", c.closed } }).ok);
        closed_so_far += 1;
        auto activated = payloads_of(events_after("tab-closed", closed_so_far), "tab-activated");

        auto tabs = layout()["tabs"];
        ASSERT_EQ(tabs.size(), 4u);
        if (c.next_active == nullptr) {
            EXPECT_EQ(activated.size(), activated_before);
            EXPECT_EQ(m_manager->focused_tab_id(), "before");
            // Closing t3 leaves t0 active, because the flag is handed on only when the closed tab
            // held it.
            EXPECT_TRUE(tabs[0]["active"]);
            continue;
        }
        ASSERT_EQ(activated.size(), activated_before + 1);
        EXPECT_EQ(runtime::to_json_text(activated.back()), fmt::format(R"({{"tabId":"{}"}})", c.next_active));
        EXPECT_EQ(m_manager->focused_tab_id(), c.next_active);
        EXPECT_EQ(title(), std::string("VELK QV - Title ") + c.next_active);
        // Looks at the four remaining tabs, so a second active flag left behind would fail as
        // well. With t2 closed at index 2, t3 slides into index 2; with t4 closed at index 4, the
        // index falls back to 3, again t3.
        for (auto const& t : tabs)
            EXPECT_EQ(t["active"].get<bool>(), t["id"] == c.next_active);
    }
}

TEST_F(TabsTest, ClosingTheOnlyLeftTabOfASplitWindowMovesTheRightTabsLeft)
{
    // t0 active on the left; r0 and r1 (active) on the right, split view on.
    open("main", tab("t0", true));
    open("main", tab("r0", false));
    open("main", tab("r1", true));
    ASSERT_TRUE(m_manager->move_tab_to_pane("main", "r0", velk::Pane::Right));
    ASSERT_TRUE(m_manager->move_tab_to_pane("main", "r1", velk::Pane::Right));
    m_manager->set_focused_tab_id("r1");

    ASSERT_TRUE(invoke("close_tab", { { "windowId", "main" }, { "tabId", "t0" } }).ok);
    auto events = events_after("tabs-updated", 1);
    // The opens and moves above may have recorded events too. The tabs-updated waited for ends the
    // series sent by this close, so the last four entries are the ones to compare.
    std::vector<runtime::ReceivedEvent> const after_close(events.end() - 4, events.end());
    EXPECT_EQ(names_of(after_close),
        (std::vector<std::string> { "tab-closed", "split-view-disabled", "tab-activated", "tabs-updated" }));
    EXPECT_EQ(after_close[0].payload, Json("t0"));
    EXPECT_EQ(runtime::to_json_text(after_close[1].payload), R"({"reason":"left_empty","split_view":false,"window_id":"main"})");
    EXPECT_EQ(after_close[2].payload, Json({ { "tabId", "r1" } }));
    ASSERT_EQ(after_close[3].payload.size(), 2u);
    // Tabs that change pane have their flag rewritten, so the interface does not go on treating
    // them as right tabs.
    EXPECT_EQ(after_close[3].payload[0]["is_right_pane"], false);

    EXPECT_EQ(m_manager->focused_tab_id(), "r1");
    auto current = layout();
    EXPECT_EQ(current["tabs"].size(), 2u);
    EXPECT_EQ(current["right_tabs"], Json::array());
    EXPECT_FALSE(current["split_view"]);
    EXPECT_EQ(title(), "VELK QV - Title r1");
}

TEST_F(TabsTest, ClosingTheLastTabClosesADetachedWindowButNotMain)
{
    open("main", tab("t0", true));
    ASSERT_TRUE(invoke("close_tab", { { "windowId", "main" }, { "tabId", "t0" } }).ok);
    EXPECT_TRUE(m_app.driver().window("main"));
    EXPECT_EQ(layout()["tabs"], Json::array());
    // With no tab left the title falls back to the bare name, without the separator.
    EXPECT_EQ(title(), "VELK QV");

    auto label = invoke("create_window", { { "windowType", "detached" }, { "options", { { "url", "/window" } } } }).value.get<std::string>();
    // create_window may answer before its window exists, so this polls up to 1000 times, 5 ms
    // apart, before opening a tab in it.
    for (int attempt = 0; attempt < 1000 && !m_app.driver().window(label); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(m_app.driver().window(label));
    open(label, tab("d0", true));
    auto closed = invoke("close_tab", { { "windowId", label }, { "tabId", "d0" } });
    EXPECT_TRUE(closed.ok) << closed.value.dump();
    // The entry is gone together with the last tab, so the layout query now answers with an error
    // text.
    EXPECT_EQ(layout(label), Json("Window not found: " + label));

    // The tab is looked up in the named window, and the window is checked first: an unknown window
    // is reported as such even though the tab is unknown too.
    EXPECT_EQ(invoke("close_tab", { { "windowId", "main" }, { "tabId", "d0" } }).value, Json("Tab not found: d0"));
    EXPECT_EQ(invoke("close_tab", { { "windowId", "nope" }, { "tabId", "d0" } }).value, Json("Window not found: nope"));
}

TEST_F(TabsTest, CloseAllTabsClosesEachTabAndEndsSplitView)
{
    open("main", tab("t0", true));
    open("main", tab("t1", true));
    open("main", tab("r0", true));
    ASSERT_TRUE(m_manager->move_tab_to_pane("main", "r0", velk::Pane::Right));

    ASSERT_TRUE(invoke("close_all_tabs", { { "windowId", "main" } }).ok);
    auto events = events_after("split-view-disabled", 1);
    // The left pane is closed first, in tab order, and then the right pane; the event that ends
    // split view follows.
    EXPECT_EQ(payloads_of(events, "tab-closed"), (std::vector<Json> { "t0", "t1", "r0" }));
    EXPECT_EQ(payloads_of(events, "split-view-disabled").back()["reason"], "all_tabs_closed");
    EXPECT_EQ(runtime::to_json_text(layout()), R"({"tabs":[],"split_view":false,"right_tabs":[]})");
    EXPECT_EQ(title(), "VELK QV");

    // Without split view only the tabs are announced.
    open("main", tab("t5", true));
    EXPECT_EQ(title(), "VELK QV - Title t5");
    ASSERT_TRUE(invoke("close_all_tabs", { { "windowId", "main" } }).ok);
    EXPECT_EQ(title(), "VELK QV");
    // Four is the three tabs of the first round plus t5. The count of split-view-disabled must
    // still be the one from that round.
    auto later = events_after("tab-closed", 4);
    EXPECT_EQ(payloads_of(later, "split-view-disabled").size(), 1u);
    EXPECT_EQ(names_of(later).back(), "tab-closed");
}

TEST_F(TabsTest, SetActiveTabWalksTheLeftPaneThenTheRight)
{
    open("main", tab("t0", true));
    open("main", tab("t1", true));
    open("main", tab("r0", false, true));

    ASSERT_TRUE(invoke("set_active_tab", { { "windowId", "main" }, { "tabId", "r0" } }).ok);
    auto current = layout();
    // The search goes through the left pane first and clears its flags before it finds r0 on the
    // right. The title keeps naming t1, as activating a right tab does not retitle the window.
    EXPECT_FALSE(current["tabs"][0]["active"]);
    EXPECT_FALSE(current["tabs"][1]["active"]);
    EXPECT_TRUE(current["right_tabs"][0]["active"]);
    EXPECT_EQ(title(), "VELK QV - Title t1");

    ASSERT_TRUE(invoke("set_active_tab", { { "windowId", "main" }, { "tabId", "t0" } }).ok);
    EXPECT_EQ(title(), "VELK QV - Title t0");
    EXPECT_TRUE(layout()["right_tabs"][0]["active"]); // the right pane is left alone

}

TEST_F(TabsTest, SetActiveTabWithAnUnknownIdChangesNothing)
{
    for (auto const* id : { "t0", "t1", "t2" })
        open("main", tab(id, false));
    open("main", tab("r0", true, true));
    ASSERT_TRUE(invoke("set_active_tab", { { "windowId", "main" }, { "tabId", "t1" } }).ok);
    // At this point t1 is active on the left and r0 on the right, so the comparison below would
    // notice a flag lost in either pane.
    auto const before = layout();

    auto unknown = invoke("set_active_tab", { { "windowId", "main" }, { "tabId", "nope" } });
    EXPECT_EQ(unknown.value, Json("Tab not found: nope"));
    EXPECT_EQ(layout(), before);

    // The active tab is still known, so closing it hands the flag to the tab in its place.
    ASSERT_TRUE(invoke("close_tab", { { "windowId", "main" }, { "tabId", "t1" } }).ok);
    auto tabs = layout()["tabs"];
    ASSERT_EQ(tabs.size(), 2u);
    // t1 stood at index 1 of t0, t1, t2; after the close t2 is at that index and takes the flag.
    EXPECT_TRUE(tabs[1]["active"]);
    EXPECT_EQ(tabs[1]["id"], "t2");
    EXPECT_TRUE(layout()["right_tabs"][0]["active"]);
}

TEST_F(TabsTest, UpdateTabTitleRetitlesTheWindowFromAnyPane)
{
    open("main", tab("t0", true));
    open("main", tab("r0", false, true));

    ASSERT_TRUE(invoke("update_tab_title", { { "tabId", "r0" }, { "title", "Report" } }).ok);
    // The window takes the new title although r0 is an inactive right tab, which opening or
    // activating a tab on the right does not do.
    EXPECT_EQ(title(), "VELK QV - Report");
    EXPECT_EQ(layout()["right_tabs"][0]["title"], "Report");
    auto updated = payloads_of(events_after("tab-title-updated", 1), "tab-title-updated");
    EXPECT_EQ(runtime::to_json_text(updated.back()), R"({"tab_id":"r0","title":"Report","window_id":"main"})");

    EXPECT_EQ(invoke("update_tab_title", { { "tabId", "x" }, { "title", "X" } }).value, Json("Tab not found: x"));
}

// A page may report titles of any length, over and over: what no tab or title bar shows is
// cut before it is stored, sent to the interfaces or set on the window.
TEST_F(TabsTest, ALongTitleIsCutBeforeItIsKeptOrSent)
{
    open("main", tab("t0", true));
    std::string accented;
    // Each round adds three bytes, so the text ends at 100,002. With the limit at 512, 170 whole
    // groups fill 510 bytes and an "a" makes 511; byte 512 would be the first half of an accented
    // letter.
    while (accented.size() < 100'000)
        accented += "a\u00e9";
    struct Case {
        std::string reported;
        std::string kept;
    } const cases[] = {
        { std::string(100'000, 'x'), std::string(velk::max_tab_title_bytes, 'x') },
        // Never inside a character: "a\u00e9" is three bytes, so the cut falls back to 511.
        { accented, accented.substr(0, velk::max_tab_title_bytes - 1) },
        { std::string(velk::max_tab_title_bytes, 'y'), std::string(velk::max_tab_title_bytes, 'y') },
    };
    std::size_t sent = 0;
    for (auto const& c : cases) {
        // The first letter (x, a or y) is enough to tell the cases apart without printing 100,000
        // bytes.
        SCOPED_TRACE(c.kept.substr(0, 1));
        ASSERT_TRUE(invoke("update_tab_title", { { "tabId", "t0" }, { "title", c.reported } }).ok);
        ++sent;
        EXPECT_EQ(layout()["tabs"][0]["title"], c.kept);
        // The limit applies to the tab's title alone; the prefix is added afterwards, so the
        // window title may be longer than the limit.
        EXPECT_EQ(title(), "VELK QV - " + c.kept);
        auto updated = payloads_of(events_after("tab-title-updated", sent), "tab-title-updated");
        EXPECT_EQ(updated.back()["title"], c.kept);
    }
}

} // namespace
