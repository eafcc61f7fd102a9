// Tab moves: reordering within a pane, moving between the two panes with split view
// following, detaching into a new window and attaching back at a position, with the events
// every window's interface applies.

#include "support/test_app.hpp"

#include "support/window_support.hpp"

#include "window_manager/tab_events.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using runtime::Json;
using testsupport::TestApp;
using velk::Pane;
using velk::TabConfig;

namespace {

// Calls the window manager directly and checks how tabs move within a pane, between panes and
// between windows. A test arranges its tabs, calls mark, makes one move, then compares the later
// events, the layouts and the titles. To know that the events are complete, received sends this
// extra event after them and waits for it, which lets a test claim an exact order or that nothing
// was sent. Detached windows are built on another thread, so the tests poll for them to appear and
// to go.
constexpr char const sentinel[] = "test-sentinel";

// Leaves is_right_pane unset for a left tab instead of false, so a test can tell whether a move
// wrote the flag. The window_id is wrong on purpose, as opening or moving the tab must replace it.
TabConfig make_tab(std::string const& id, bool active, Pane pane = Pane::Left)
{
    TabConfig tab;
    tab.id = id;
    tab.title = "Title " + id;
    tab.url = "https://x.example/" + id;
    tab.active = active;
    tab.window_id = "elsewhere";
    if (pane == Pane::Right)
        tab.is_right_pane = true;
    return tab;
}

std::vector<std::string> ids_of(std::vector<TabConfig> const& tabs)
{
    std::vector<std::string> out;
    for (auto const& tab : tabs)
        out.push_back(tab.id);
    return out;
}

std::vector<std::string> names_of(std::vector<runtime::ReceivedEvent> const& events)
{
    std::vector<std::string> out;
    for (auto const& event : events)
        out.push_back(event.event);
    return out;
}

// Waits (at most 10 s) until `done` holds.
template<typename Predicate>
bool eventually(Predicate done)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tried before the clock is read, so it gets at least one try and a last one
    // after the final sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class TabMovesTest : public ::testing::Test {
protected:
    // m_wm is built from m_app.app(), so m_app must stay declared before it: members are
    // initialised in the order of their declaration, not of this list.
    TabMovesTest()
        : m_wm(testsupport::make_window_manager(m_app.app()))
    {
        m_app.app().manage(m_wm);
        // The sentinel has to be in this list, or received would wait for an event that the page
        // does not listen for.
        for (auto const* event : { "tab-opened", "tab-activated", "tabs-reordered", "tabs-updated", "tab-detached",
                 "tab-attached", "tab-moved-to-pane", "tab-window-changed", "split-view-enabled", "split-view-disabled",
                 sentinel })
            m_app.driver().listen("main", event);
    }

    void open(std::string const& window, std::string const& id, bool active, Pane pane = Pane::Left)
    {
        auto opened = m_wm->open_tab(window, make_tab(id, active, pane));
        ASSERT_TRUE(opened) << opened.error();
    }

    // open_tab clears the other flags of the pane, so the active tab is chosen afterwards.
    void activate(std::string const& id) { ASSERT_TRUE(m_wm->set_active_tab("main", id)); }

    velk::WindowLayout layout(std::string const& window = "main")
    {
        auto found = m_wm->get_window_layout(window);
        EXPECT_TRUE(found) << found.error();
        // On failure an empty layout is returned, so the test goes on to report its other checks
        // instead of reading a missing value.
        return found.value_or(velk::WindowLayout {});
    }

    // Every event sent so far has reached "main" once the sentinel sent after them has.
    std::vector<runtime::ReceivedEvent> received()
    {
        EXPECT_TRUE(m_app.app().emit(sentinel, Json(nullptr)));
        // The wait counts sentinels since the fixture began, so the n-th call must wait for the
        // n-th. Waiting for one each time would return at once on an old sentinel, before the
        // newer events are in.
        EXPECT_TRUE(m_app.driver().wait_for_event("main", sentinel, ++m_sentinels));
        auto webview = m_app.driver().webview("main");
        std::vector<runtime::ReceivedEvent> out;
        if (!webview)
            return out;
        auto const events = webview->events;
        // Sentinels are dropped here so that they neither show up in the compared sequences nor
        // shift the index kept in m_mark.
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
            [](auto const& event) { return event.event != sentinel; });
        return out;
    }

    // Forgets the events received so far; since() gives the later ones.
    void mark() { m_mark = received().size(); }
    std::vector<runtime::ReceivedEvent> since()
    {
        auto events = received();
        // Nothing is erased from the record, so m_mark remains a valid start index into the longer
        // list.
        return { events.begin() + static_cast<std::ptrdiff_t>(m_mark), events.end() };
    }

    bool window_shown(std::string const& label)
    {
        auto labels = m_app.driver().window_labels();
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }

    std::string window_title(std::string const& label) { return m_app.driver().window(label)->title; }

    // Detaches `tab_id` from "main" and waits for the new window to be built.
    std::string detach(std::string const& tab_id)
    {
        // The label comes back before the window has to exist, hence the polling below. After a
        // failure the helper returns an empty label and leaves the error in the test's output.
        auto label = m_wm->detach_tab("main", tab_id);
        EXPECT_TRUE(label) << label.error();
        if (!label)
            return {};
        EXPECT_TRUE(eventually([&] { return window_shown(*label); }));
        return *label;
    }

    TestApp m_app;
    std::shared_ptr<velk::WindowManager> m_wm;
    // Number of sentinels sent so far; it must grow by one with each emit, and received is the one
    // place that does both.
    std::size_t m_sentinels { 0 };
    std::size_t m_mark { 0 };
};

TEST_F(TabMovesTest, ReorderMovesATabWithinItsPane)
{
    struct Case {
        Pane pane;
        std::uint64_t from;
        std::uint64_t to;
        std::vector<std::string> expected; // empty: the reorder fails
        char const* error;
    };
    // The target is the tab's index after the move: taking "a" out of a, b, c leaves b, c, and
    // index 2 then gives b, c, a. So with three tabs index 3 is refused as a target as well as a
    // source.
    Case const cases[] {
        { Pane::Left, 0, 2, { "b", "c", "a" }, nullptr },
        { Pane::Left, 2, 0, { "c", "a", "b" }, nullptr },
        { Pane::Left, 1, 1, { "a", "b", "c" }, nullptr },
        { Pane::Left, 3, 0, {}, "Invalid tab indices" },
        { Pane::Left, 0, 3, {}, "Invalid tab indices" },
        { Pane::Right, 1, 0, { "e", "d" }, nullptr },
        { Pane::Right, 0, 2, {}, "Invalid tab indices" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} -> {}", c.pane == Pane::Right ? "right" : "left", c.from, c.to));
        // The same window serves all the cases, so each starts by emptying both panes.
        ASSERT_TRUE(m_wm->close_all_tabs("main"));
        for (auto const* id : { "a", "b", "c" })
            open("main", id, false);
        for (auto const* id : { "d", "e" })
            open("main", id, false, Pane::Right);
        mark();

        auto result = m_wm->reorder_pane_tabs("main", c.from, c.to, c.pane);
        auto events = since();
        auto current = layout();
        auto const& pane = c.pane == Pane::Left ? current.tabs : *current.right_tabs;
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(ids_of(pane), c.expected);
        // A successful reorder writes the pane flag of the moved tab: it is false, not unset, for
        // a left tab that was opened without one.
        EXPECT_EQ(pane[c.to].is_right_pane, std::optional<bool>(c.pane == Pane::Right));
        ASSERT_EQ(names_of(events), std::vector<std::string> { "tabs-reordered" });
        // The payload carries the whole pane in its new order, so the interface can replace its
        // list.
        EXPECT_EQ(events[0].payload, velk::tabs_to_json(pane));
    }
}

TEST_F(TabMovesTest, ReorderNamesAMissingWindowOrRightPane)
{
    auto missing = m_wm->reorder_pane_tabs("nowhere", 0, 0, Pane::Left);
    EXPECT_EQ(missing.error(), "Window not found: nowhere");

    velk::WindowEntry without_right;
    // A right pane that is absent is not the same as one that is empty: the absent one gives its
    // own error, not the one for bad indices.
    without_right.right_tabs.reset();
    auto other = testsupport::make_window_manager(m_app.app(), velk::WindowModel({ { "main", without_right } }));
    auto no_right = other->reorder_pane_tabs("main", 0, 0, Pane::Right);
    EXPECT_EQ(no_right.error(), "Right pane not available");
}

TEST_F(TabMovesTest, MovingTheActiveLeftTabIntoAnEmptyRightPaneStartsSplitView)
{
    open("main", "a", false);
    open("main", "b", false);
    open("main", "c", true);
    mark();

    ASSERT_TRUE(m_wm->move_tab_to_pane("main", "c", Pane::Right));

    auto events = since();
    // The order matters to the interface: split view is on and the left pane has its new active
    // tab before c arrives on the right and is activated there.
    EXPECT_EQ(names_of(events),
        (std::vector<std::string> { "split-view-enabled", "tab-activated", "tab-moved-to-pane", "tab-activated" }));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(runtime::to_json_text(events[0].payload), R"({"split_view":true,"window_id":"main"})");
    EXPECT_EQ(runtime::to_json_text(events[1].payload), R"({"tabId":"a"})");
    EXPECT_EQ(runtime::to_json_text(events[2].payload),
        R"({"is_right_pane":true,"tab":{"active":true,"current_url":"https://x.example/c","id":"c",)"
        R"("is_right_pane":true,"title":"Title c","url":"https://x.example/c","window_id":"main"},)"
        R"("tab_id":"c","window_id":"main"})");
    EXPECT_EQ(runtime::to_json_text(events[3].payload), R"({"tabId":"c"})");

    auto current = layout();
    EXPECT_TRUE(current.split_view);
    EXPECT_EQ(ids_of(current.tabs), (std::vector<std::string> { "a", "b" }));
    // Here the flag goes to a, the first left tab. Closing a last active tab would instead pass it
    // to the new last one, which would be b.
    EXPECT_TRUE(current.tabs[0].active);
    EXPECT_EQ(ids_of(*current.right_tabs), std::vector<std::string> { "c" });
    EXPECT_EQ(window_title("main"), "VELK QV - Title a");
}

TEST_F(TabMovesTest, MovingTheLastRightTabLeftEndsSplitView)
{
    open("main", "a", false);
    open("main", "b", false);
    open("main", "r", false);
    ASSERT_TRUE(m_wm->move_tab_to_pane("main", "r", Pane::Right));
    // Gives the left pane an active tab of its own, so that the loop below can show that r takes
    // the flag away from b when it returns.
    activate("b");
    mark();

    ASSERT_TRUE(m_wm->move_tab_to_pane("main", "r", Pane::Left));

    auto events = since();
    // The tab is moved and activated before split view ends, and the reason names the pane that
    // ran empty.
    EXPECT_EQ(names_of(events),
        (std::vector<std::string> { "tab-moved-to-pane", "tab-activated", "split-view-disabled" }));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload["is_right_pane"], false);
    EXPECT_EQ(runtime::to_json_text(events[2].payload),
        R"({"reason":"right_empty","split_view":false,"window_id":"main"})");

    auto current = layout();
    EXPECT_FALSE(current.split_view);
    EXPECT_EQ(ids_of(current.tabs), (std::vector<std::string> { "a", "b", "r" }));
    for (auto const& tab : current.tabs)
        EXPECT_EQ(tab.active, tab.id == "r") << tab.id;
    // The returning tab has its flag set to false explicitly; it is added at the end of the left
    // pane.
    EXPECT_EQ(current.tabs[2].is_right_pane, std::optional<bool>(false));
    EXPECT_EQ(window_title("main"), "VELK QV - Title r");
}

TEST_F(TabMovesTest, MovingTheOnlyLeftTabRightFallsBackToTheLeftPane)
{
    open("main", "a", true);
    mark();

    ASSERT_TRUE(m_wm->move_tab_to_pane("main", "a", Pane::Right));

    // No tab-activated stands between the first two events, as no left tab is there to take over.
    // The move itself is carried out; then the empty left pane takes the right tabs back, which
    // brings the last three events.
    EXPECT_EQ(names_of(since()),
        (std::vector<std::string> { "split-view-enabled", "tab-moved-to-pane", "tab-activated", "split-view-disabled",
            "tab-activated", "tabs-updated" }));
    auto current = layout();
    EXPECT_FALSE(current.split_view);
    ASSERT_EQ(ids_of(current.tabs), std::vector<std::string> { "a" });
    EXPECT_EQ(current.tabs[0].is_right_pane, std::optional<bool>(false));
    EXPECT_TRUE(current.right_tabs->empty());
}

TEST_F(TabMovesTest, MovingIntoTheSamePaneOnlyMovesTheTabToTheEnd)
{
    open("main", "a", false);
    open("main", "b", false);
    open("main", "c", true);
    mark();

    ASSERT_TRUE(m_wm->move_tab_to_pane("main", "a", Pane::Left));

    // An empty result proves silence, since since() waits for a sentinel sent after the move.
    EXPECT_TRUE(since().empty());
    auto current = layout();
    EXPECT_EQ(ids_of(current.tabs), (std::vector<std::string> { "b", "c", "a" }));
    EXPECT_FALSE(current.tabs[2].active);
    EXPECT_FALSE(current.split_view);
}

TEST_F(TabMovesTest, MoveNamesAMissingWindowOrTab)
{
    open("main", "a", true);
    struct Case {
        char const* window;
        char const* tab;
        char const* error;
    };
    // The window is looked up before the tab; neither failure may change the layout, which is
    // checked after the loop.
    Case const cases[] {
        { "nowhere", "a", "Window not found: nowhere" },
        { "main", "zz", "Tab not found: zz" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        auto result = m_wm->move_tab_to_pane(c.window, c.tab, Pane::Right);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(ids_of(layout().tabs), std::vector<std::string> { "a" });
}

TEST_F(TabMovesTest, UpdateTabPaneRewritesOnlyLeftPaneTabs)
{
    open("main", "a", true);
    open("main", "b", false);
    open("main", "r", true, Pane::Right);
    mark();

    struct Case {
        char const* tab;
        char const* error; // nullptr: the flag of the left tab is set
    };
    Case const cases[] {
        { "b", nullptr },
        { "r", "Tab not found: r" },
        { "zz", "Tab not found: zz" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tab);
        auto result = m_wm->update_tab_pane(c.tab, Pane::Right);
        if (c.error) {
            EXPECT_EQ(result.error(), c.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error();
    }
    auto current = layout();
    // Just the flag is rewritten: b is marked as a right tab but stays in the left list, in its
    // place. To move a tab between the lists, move_tab_to_pane is needed.
    EXPECT_EQ(ids_of(current.tabs), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(current.tabs[1].is_right_pane, std::optional<bool>(true));
    // The neighbour's flag is still unset, so the call touched the named tab alone.
    EXPECT_EQ(current.tabs[0].is_right_pane, std::nullopt);
    EXPECT_TRUE(since().empty());
}

TEST_F(TabMovesTest, DetachOpensTheTabInANewDetachedWindow)
{
    open("main", "a", false);
    open("main", "b", false);
    open("main", "c", false);
    activate("b");
    mark();

    auto label = detach("b");

    ASSERT_TRUE(label.starts_with("detached_"));
    EXPECT_EQ(label.size(), std::string("detached_").size() + 36);
    auto source = layout();
    EXPECT_EQ(ids_of(source.tabs), (std::vector<std::string> { "a", "c" }));
    // b held the flag at index 1 of a, b, c. What remains is a, c, so c is now at index 1 and
    // becomes the active tab, and the window title follows it.
    EXPECT_TRUE(source.tabs[1].active);
    EXPECT_EQ(window_title("main"), "VELK QV - Title c");

    auto moved = layout(label).tabs;
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(moved[0].id.starts_with("tab_"));
    // The detached window holds a copy under a new id, so code that goes on working with the tab
    // must read its id from the new layout.
    EXPECT_NE(moved[0].id, "b");
    EXPECT_EQ(moved[0].title, "Title b");
    EXPECT_EQ(moved[0].url, "https://x.example/b");
    EXPECT_EQ(moved[0].current_url, std::optional<std::string>("https://x.example/b"));
    EXPECT_TRUE(moved[0].active);
    EXPECT_EQ(moved[0].window_id, label);
    EXPECT_EQ(moved[0].is_right_pane, std::optional<bool>(false));

    auto window = m_app.driver().window(label);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->def.url, "/window");
    EXPECT_EQ(window->title, "VELK QV - Title b");

    // "tab-opened" for the copy depends on how far the window thread got; the rest does not.
    auto events = since();
    std::erase_if(events, [](auto const& event) { return event.event == "tab-opened"; });
    ASSERT_EQ(names_of(events), (std::vector<std::string> { "tab-activated", "tab-detached" }));
    EXPECT_EQ(runtime::to_json_text(events[0].payload), R"({"tabId":"c"})");
    // The event names the tab by its old id, the one that the source window's interface knows.
    EXPECT_EQ(runtime::to_json_text(events[1].payload), fmt::format(R"({{"newWindowId":"{}","tabId":"b"}})", label));
}

TEST_F(TabMovesTest, DetachCarriesTheWebViewAddressAndClosesTheWebView)
{
    open("main", "a", false);
    open("main", "b", false);
    activate("a");
    runtime::ChildWebviewDef def;
    // A tab and its web view are tied by this label, which equals the tab's id. The address
    // differs from the one the tab was opened with, to show which of the two travels along.
    def.label = "b";
    def.url = "https://x.example/b/live";
    ASSERT_TRUE(m_app.app().add_child_webview("main", def));

    auto label = detach("b");

    EXPECT_FALSE(m_app.driver().webview("b"));
    auto moved = layout(label).tabs;
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].url, "https://x.example/b/live");
    EXPECT_EQ(moved[0].current_url, std::optional<std::string>("https://x.example/b/live"));
    // An inactive tab leaving hands no active flag on.
    EXPECT_TRUE(layout().tabs[0].active);
}

TEST_F(TabMovesTest, DetachOpensTheWindowWithItsTitleBarUnderTheReleasePoint)
{
    struct Case {
        char const* name;
        std::optional<runtime::LogicalPosition> released_at;
        std::optional<runtime::PhysicalPosition> corner; // none: centred
    };
    // The window's corner is placed 24 to the left of the release point and 20 above it, then
    // rounded: 500, 300 gives 476, 280, while 3.4, 7.6 gives -20.6, -12.4 and so -21, -12.
    // Negative corners are kept.
    Case const cases[] {
        { "released at a point", runtime::LogicalPosition { 500, 300 }, runtime::PhysicalPosition { 476, 280 } },
        { "released near the screen's corner", runtime::LogicalPosition { 3.4, 7.6 }, runtime::PhysicalPosition { -21, -12 } },
        { "no point", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs two tabs again, because detaching the only tab of a window is refused.
        ASSERT_TRUE(m_wm->close_all_tabs("main"));
        open("main", "a", true);
        open("main", "b", false);

        auto label = m_wm->detach_tab("main", "b", c.released_at);
        ASSERT_TRUE(label) << label.error();
        ASSERT_TRUE(eventually([&] { return window_shown(*label); }));

        auto window = m_app.driver().window(*label);
        ASSERT_TRUE(window);
        // Centring and a fixed position exclude each other: the window is centred exactly when no
        // release point was given.
        EXPECT_EQ(window->def.center, !c.corner);
        EXPECT_EQ(window->def.position.has_value(), c.corner.has_value());
        // Keeping the window on the screen is the backend's part; the headless one has no edges.
        auto corner = m_app.app().get_window(*label)->inner_position();
        ASSERT_TRUE(corner);
        auto const expected = c.corner.value_or(runtime::PhysicalPosition {});
        EXPECT_EQ(corner->x, expected.x);
        EXPECT_EQ(corner->y, expected.y);
        ASSERT_TRUE(m_wm->close_window(*label));
    }
}

TEST_F(TabMovesTest, ATornOffTabsWebViewLivesOnlyInTheWindowThatHoldsIt)
{
    open("main", "a", true);
    open("main", "b", false);
    runtime::ChildWebviewDef def;
    def.label = "b";
    def.url = "https://x.example/b";
    ASSERT_TRUE(m_app.app().add_child_webview("main", def));

    auto label = detach("b");
    // Reading with at() throws if the list is empty, so a failed detach ends the test here instead
    // of reading past the end.
    auto moved = layout(label).tabs.at(0);
    EXPECT_FALSE(m_app.driver().webview("b"));
    // The detached window's page makes the moved tab's web view, as its container does.
    def.label = moved.id;
    ASSERT_TRUE(m_app.app().add_child_webview(label, def));
    EXPECT_EQ(m_app.driver().webview(moved.id)->window_label, label);

    // Back into main: the detached window goes, and with it the web view, so that the main
    // window's page can make one under the same label.
    ASSERT_TRUE(m_wm->attach_tab(label, "main", moved, 1));
    // Both have to be gone before the next step; closing a window is not finished when attach_tab
    // returns.
    EXPECT_TRUE(eventually([&] { return !window_shown(label) && !m_app.driver().webview(moved.id); }));
    ASSERT_TRUE(m_app.app().add_child_webview("main", def));
    // The label is the same as before, but the web view now belongs to "main", since attaching
    // keeps the tab's id.
    EXPECT_EQ(m_app.driver().webview(moved.id)->window_label, "main");
    EXPECT_EQ(ids_of(layout().tabs), (std::vector<std::string> { "a", moved.id }));
}

TEST_F(TabMovesTest, DetachNeverReusesATabId)
{
    open("main", "a", true);
    open("main", "b", false);
    // Occupy the ids of the coming milliseconds, as tabs detached or opened just before would.
    auto const now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Takes 200 ids in a row, from now to now + 199, in the form that an id made from the current
    // time would have.
    for (auto ms = now; ms < now + 200; ++ms)
        open("main", fmt::format("tab_{}", ms), false);

    auto label = detach("b");

    auto const id = layout(label).tabs.at(0).id;
    // The holders are counted over both windows: a copy that reused an id taken in "main" would
    // bring the count to 2.
    std::size_t holders = 0;
    for (auto const& window : { std::string("main"), label }) {
        auto const tabs = layout(window).tabs;
        holders += std::count_if(tabs.begin(), tabs.end(), [&](auto const& tab) { return tab.id == id; });
    }
    EXPECT_EQ(holders, 1u) << id;
}

TEST_F(TabMovesTest, DetachKeepsAtLeastOneTabInTheSourceWindow)
{
    open("main", "a", true);
    struct Case {
        char const* window;
        char const* tab;
        char const* error;
    };
    Case const cases[] {
        { "main", "a", "Cannot detach the only tab in the window" },
        { "nowhere", "a", "Window not found: nowhere" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        auto result = m_wm->detach_tab(c.window, c.tab);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // With a second tab open the refusal to detach an only tab no longer applies, so the unknown
    // id is what gets reported.
    open("main", "b", false);
    auto unknown = m_wm->detach_tab("main", "zz");
    EXPECT_EQ(unknown.error(), "Tab not found: zz");
    // None of the three failed calls may leave a window behind.
    EXPECT_EQ(m_app.driver().window_labels(), std::vector<std::string> { "main" });
}

TEST_F(TabMovesTest, DetachingTheOnlyRightTabEndsSplitView)
{
    open("main", "a", true);
    open("main", "r", false);
    ASSERT_TRUE(m_wm->move_tab_to_pane("main", "r", Pane::Right));
    mark();

    auto label = detach("r");

    auto current = layout();
    EXPECT_FALSE(current.split_view);
    EXPECT_EQ(ids_of(current.tabs), std::vector<std::string> { "a" });
    EXPECT_EQ(layout(label).tabs.size(), 1u);
    auto names = names_of(since());
    // Checked for presence alone, because the time at which the new window's own events arrive can
    // vary.
    EXPECT_NE(std::find(names.begin(), names.end(), "split-view-disabled"), names.end());
}

TEST_F(TabMovesTest, AttachPlacesTheTabAtThePositionAndClosesTheDetachedWindow)
{
    struct Case {
        std::optional<std::uint64_t> position;
        std::vector<std::string> expected;
    };
    // A tab is first added at the end and then moved if needed. With a, b, c in place it lands at
    // index 3, so positions 3 and 9 leave it there, while 0 and 1 need a reorder.
    Case const cases[] {
        { std::nullopt, { "a", "b", "c", "x" } },
        { 0, { "x", "a", "b", "c" } },
        { 1, { "a", "x", "b", "c" } },
        { 3, { "a", "b", "c", "x" } }, // the last index: no reorder
        { 9, { "a", "b", "c", "x" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.position ? std::to_string(*c.position) : "none");
        ASSERT_TRUE(m_wm->close_all_tabs("main"));
        for (auto const* id : { "a", "b", "c", "x" })
            open("main", id, false);
        auto label = detach("x");
        auto tab = layout(label).tabs.at(0);
        runtime::ChildWebviewDef def;
        def.label = tab.id;
        // Differs from the tab's stored address, to show that attaching takes over the address
        // that the web view has reached.
        def.url = "https://x.example/x/moved-on";
        ASSERT_TRUE(m_app.app().add_child_webview(label, def));
        mark();

        auto attached = m_wm->attach_tab(label, "main", tab, c.position);
        ASSERT_TRUE(attached) << attached.error();

        auto current = layout();
        auto ids = ids_of(current.tabs);
        // The detached copy has a new id on each run, so it is turned back into "x" to compare
        // with the fixed lists.
        std::replace(ids.begin(), ids.end(), tab.id, std::string("x"));
        EXPECT_EQ(ids, c.expected);
        auto placed = std::find_if(current.tabs.begin(), current.tabs.end(), [&](auto const& t) { return t.id == tab.id; });
        ASSERT_NE(placed, current.tabs.end());
        EXPECT_EQ(placed->window_id, "main");
        EXPECT_EQ(placed->url, "https://x.example/x/moved-on");
        EXPECT_EQ(placed->current_url, std::optional<std::string>("https://x.example/x/moved-on"));
        // The entry disappears from the window table at once, whereas the window itself closes a
        // little later and has to be polled for.
        EXPECT_EQ(m_wm->get_window_layout(label).error(), "Window not found: " + label);
        EXPECT_TRUE(eventually([&] { return !window_shown(label); }));

        // If x is not last in the expected list, a reorder must have happened and adds one event:
        // for position 1 the list ends in "c", so tabs-reordered is expected.
        bool const reordered = c.expected.back() != "x";
        auto events = since();
        auto expected_names = reordered
            ? std::vector<std::string> { "tab-window-changed", "tab-opened", "tabs-reordered", "tab-attached", "tabs-updated" }
            : std::vector<std::string> { "tab-window-changed", "tab-opened", "tab-attached", "tabs-updated" };
        ASSERT_EQ(names_of(events), expected_names);
        EXPECT_EQ(runtime::to_json_text(events.front().payload),
            fmt::format(R"({{"newWindowId":"main","oldWindowId":"{}","tabId":"{}"}})", label, tab.id));
        // Counted from the end, tab-attached has the same place whether or not tabs-reordered was
        // sent: index 2 of four events, index 3 of five.
        EXPECT_EQ(runtime::to_json_text(events[events.size() - 2].payload),
            fmt::format(R"({{"sourceWindowId":"{}","tabId":"{}"}})", label, tab.id));
        EXPECT_EQ(events.back().payload, velk::tabs_to_json(current.tabs));
    }
}

TEST_F(TabMovesTest, AttachIntoTheRightPanePlacesTheTabThere)
{
    open("main", "a", true);
    open("main", "b", false);
    open("main", "x", false);
    open("main", "r", false);
    ASSERT_TRUE(m_wm->move_tab_to_pane("main", "r", Pane::Right));
    auto label = detach("x");
    auto tab = layout(label).tabs.at(0);
    // The pane is chosen by the flag on the tab that is passed in, not by an argument of
    // attach_tab. The position then counts within the right pane, so 0 puts the tab before r.
    tab.is_right_pane = true;

    ASSERT_TRUE(m_wm->attach_tab(label, "main", tab, 0));

    auto current = layout();
    EXPECT_EQ(ids_of(current.tabs), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(ids_of(*current.right_tabs), (std::vector<std::string> { tab.id, "r" }));
    // Rebuilds a window entry from the layout, because with both panes filled the final payload
    // has to describe the whole window, not just its left tabs.
    velk::WindowEntry main { current.tabs, current.right_tabs, current.split_view };
    EXPECT_EQ(received().back().payload, velk::window_tabs_payload(main));
}

TEST_F(TabMovesTest, AttachFromMainLeavesMainOpenAndUnsettled)
{
    open("main", "a", true);
    open("main", "b", false);
    auto label = detach("b");
    auto tab = layout().tabs.at(0);
    mark();

    ASSERT_TRUE(m_wm->attach_tab("main", label, tab, std::nullopt));

    // Unlike detach_tab, attach_tab may take the last tab out of "main". The window stays open and
    // empty, and the event list below shows no tab-activated or split view event for it.
    EXPECT_TRUE(layout().tabs.empty());
    EXPECT_TRUE(window_shown("main"));
    auto target = layout(label).tabs;
    ASSERT_EQ(target.size(), 2u);
    // An attached tab keeps its id. Without a position it goes behind the tab that the window
    // already holds.
    EXPECT_EQ(target[1].id, "a");
    EXPECT_EQ(target[1].window_id, label);
    auto events = since();
    EXPECT_EQ(names_of(events),
        (std::vector<std::string> { "tab-window-changed", "tab-opened", "tab-attached", "tabs-updated" }));
}

TEST_F(TabMovesTest, AFailedMoveLeavesTheTabWhereItWasWithItsWebView)
{
    open("main", "a", true);
    open("main", "b", false);
    auto label = detach("b");
    auto tab = layout(label).tabs.at(0);
    runtime::ChildWebviewDef def;
    def.label = tab.id;
    def.url = "https://x.example/b";
    ASSERT_TRUE(m_app.app().add_child_webview(label, def));

    // The target does not exist, so the move must fail before the tab leaves its window or its web
    // view is closed; both are checked here and at the end.
    auto attached = m_wm->attach_tab(label, "nowhere", tab, 0);
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error(), "Window not found: nowhere");
    EXPECT_EQ(ids_of(layout(label).tabs), std::vector<std::string> { tab.id });

    // A detach whose window cannot be built does not move the tab either.
    open("main", "c", false);
    m_app.driver().fail("create_window", "no display");
    auto detached = m_wm->detach_tab("main", "a");
    // Cleared before the first assertion can leave the test, so the injected failure is limited to
    // this one call.
    m_app.driver().clear_failures();
    ASSERT_FALSE(detached);
    // The label in the message is made up afresh for each window, so only the text before and
    // after it can be compared.
    EXPECT_TRUE(detached.error().starts_with("Failed to create window detached_")) << detached.error();
    EXPECT_TRUE(detached.error().ends_with(": no display")) << detached.error();
    // "a" is back in first place, or never left it: a failed detach must not change the order of
    // the source pane either.
    EXPECT_EQ(ids_of(layout().tabs), (std::vector<std::string> { "a", "c" }));

    EXPECT_TRUE(window_shown(label));
    EXPECT_TRUE(m_app.driver().webview(tab.id));
    // Just the window from the first detach is listed next to "main"; the failed one has left no
    // trace.
    EXPECT_EQ(m_app.driver().window_labels(), (std::vector<std::string> { "main", label }));
}

} // namespace
