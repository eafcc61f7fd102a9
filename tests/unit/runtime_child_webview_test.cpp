// Child web views for pages of other origins: which navigations their callback decides, the
// reports of new windows and documents, the document script, zoom and size.

#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using runtime::NavigationDecision;
using runtime::PageLoadKind;
using testsupport::TestApp;

namespace {

// What a child web view's callbacks saw; they run on the loop's thread, the test reads on its own.
struct Seen {
    // Guards the three lists below, which the callbacks append to while the test may be reading.
    std::mutex mutex;
    std::vector<std::string> navigations;
    std::vector<std::string> new_windows;
    std::vector<std::pair<PageLoadKind, std::string>> page_loads;

    // Returns a copy made under the lock, so the caller can compare it at leisure while callbacks
    // go on appending. The member pointer lets one function serve all three lists.
    template<typename T>
    T read(T Seen::*member)
    {
        std::lock_guard lock(mutex);
        return this->*member;
    }
};

// Builds a definition whose callbacks write to `seen`. Each lambda holds its own shared_ptr, so
// the record lives as long as any callback that could still write to it.
runtime::ChildWebviewDef observed(std::shared_ptr<Seen> const& seen, std::string url = "https://app.velk.example/")
{
    runtime::ChildWebviewDef def;
    def.label = "tab_1";
    def.url = std::move(url);
    def.size = { 800, 600 };
    // The target is recorded before the decision, so refused navigations show up in the list too.
    // Any URL containing "/blocked" is cancelled, which lets a test choose the outcome through the
    // URL alone.
    def.on_navigation = [seen](std::string const& target) {
        std::lock_guard lock(seen->mutex);
        seen->navigations.push_back(target);
        return target.find("/blocked") == std::string::npos ? NavigationDecision::Allow : NavigationDecision::Cancel;
    };
    def.on_new_window = [seen](std::string const& target) {
        std::lock_guard lock(seen->mutex);
        seen->new_windows.push_back(target);
    };
    def.on_page_load = [seen](runtime::PageLoadEvent const& event) {
        std::lock_guard lock(seen->mutex);
        seen->page_loads.emplace_back(event.kind, event.url);
    };
    return def;
}

} // namespace

TEST(ChildWebview, OnlyTopLevelNavigationsAndTheirRedirectHopsReachTheCallback)
{
    TestApp t;
    auto seen = std::make_shared<Seen>();
    ASSERT_TRUE(t.app().add_child_webview("main", observed(seen)));

    // A silent-renew frame inside the page is no navigation of the web view.
    t.driver().load_frame("tab_1", "https://sts.velk.example/connect/authorize?prompt=none");
    EXPECT_EQ(t.driver().webview("tab_1")->frame_loads, std::vector<std::string> { "https://sts.velk.example/connect/authorize?prompt=none" });

    // The second hop is cancelled, which ends the chain: the third URL is not asked about, and the
    // web view keeps the URL it had before the first hop.
    EXPECT_EQ(t.driver().follow_redirects("tab_1", { "https://app.velk.example/login", "https://sts.velk.example/blocked", "https://app.velk.example/never" }),
        NavigationDecision::Cancel);
    EXPECT_EQ(t.driver().webview("tab_1")->url, "https://app.velk.example/");
    EXPECT_EQ(t.driver().follow_redirects("tab_1", { "https://app.velk.example/a", "https://app.velk.example/b" }), NavigationDecision::Allow);
    EXPECT_EQ(t.driver().webview("tab_1")->url, "https://app.velk.example/b");

    // The first entry is the web view's initial load, which goes through the callback as well. The
    // frame's URL and "/never" must be missing.
    EXPECT_EQ(seen->read(&Seen::navigations), (std::vector<std::string> { "https://app.velk.example/", "https://app.velk.example/login",
        "https://sts.velk.example/blocked", "https://app.velk.example/a", "https://app.velk.example/b" }));
}

// Covers three moments at which a script could run: the first document, a navigation that is
// cancelled, and a document loaded after the script was replaced.
TEST(ChildWebview, EachCommittedDocumentRunsTheDocumentScriptAndIsReported)
{
    TestApp t;
    auto seen = std::make_shared<Seen>();
    auto def = observed(seen);
    def.document_script = "window.first = true;";
    ASSERT_TRUE(t.app().add_child_webview("main", def));
    ASSERT_EQ(t.driver().navigate_page("tab_1", "https://app.velk.example/blocked"), NavigationDecision::Cancel);
    auto webview = *t.app().get_webview("tab_1");
    // The first document has already run the old script. Setting a new one must not run it there,
    // so the list below has two entries, not three.
    ASSERT_TRUE(webview.set_document_script("window.second = true;"));
    ASSERT_TRUE(webview.navigate("https://app.velk.example/next"));
    // The load reports are delivered through the loop, so it has to run dry before the lists are
    // compared.
    t.driver().wait_idle();

    // A cancelled navigation commits nothing; the new script applies from the next document.
    EXPECT_EQ(t.driver().webview("tab_1")->scripts, (std::vector<std::string> { "window.first = true;", "window.second = true;" }));
    using Load = std::pair<PageLoadKind, std::string>;
    // Each document gives Committed first and DomReady second, with the same URL. The blocked URL
    // has neither.
    EXPECT_EQ(seen->read(&Seen::page_loads), (std::vector<Load> { { PageLoadKind::Committed, "https://app.velk.example/" },
        { PageLoadKind::DomReady, "https://app.velk.example/" }, { PageLoadKind::Committed, "https://app.velk.example/next" },
        { PageLoadKind::DomReady, "https://app.velk.example/next" } }));
    // A window's own web view takes no document script this way; the call returns a failure.
    EXPECT_FALSE(t.app().get_webview("main")->set_document_script("x"));
}

TEST(ChildWebview, NewWindowRequestsReachTheCallbackOnTheMainThread)
{
    TestApp t;
    auto seen = std::make_shared<Seen>();
    auto def = observed(seen);
    auto app = t.app();
    // The callback may close its web view: it runs after the engine's report, not inside it.
    def.on_new_window = [seen, app](std::string const& url) {
        std::lock_guard lock(seen->mutex);
        seen->new_windows.push_back(url + (app.on_main_thread() ? " on main" : " elsewhere"));
        (void)app.get_webview("tab_1")->close();
    };
    ASSERT_TRUE(app.add_child_webview("main", def));
    t.driver().request_new_window("tab_1", "https://app.velk.example/other");
    t.driver().wait_idle();
    EXPECT_EQ(seen->read(&Seen::new_windows), std::vector<std::string> { "https://app.velk.example/other on main" });
    EXPECT_FALSE(app.get_webview("tab_1"));

    // Without a callback, or from a window's own page, the request is dropped.
    ASSERT_TRUE(app.add_child_webview("main", { .label = "tab_2", .url = "https://app.velk.example/" }));
    t.driver().request_new_window("tab_2", "https://app.velk.example/x");
    t.driver().request_new_window("main", "https://app.velk.example/y");
    t.driver().wait_idle();
    // The count is still the one from tab_1, so neither of the two later requests was recorded.
    EXPECT_EQ(seen->read(&Seen::new_windows).size(), 1u);
}

// Extreme numbers must be clamped instead of overflowing on the way to the window's integer
// coordinates.
TEST(ChildWebview, SizeIsCutToTheWindowAndZoomReadsBack)
{
    TestApp t;
    auto def = observed(std::make_shared<Seen>());
    // The width is the largest 32-bit unsigned value and comes back as 1440, the window's width;
    // 300 fits and is kept. Each dimension is cut on its own.
    def.size = { 4294967295u, 300 };
    // Far outside the range of an int, so converting without a clamp would be undefined. The
    // position ends at the limits of -100000 and 100000.
    def.position = { -1e300, 1e300 };
    ASSERT_TRUE(t.app().add_child_webview("main", def));
    auto webview = *t.app().get_webview("tab_1");
    EXPECT_EQ(webview.size()->width, 1440u);
    EXPECT_EQ(webview.size()->height, 300u);
    EXPECT_EQ(webview.position()->x, -100000);
    EXPECT_EQ(webview.position()->y, 100000);

    // A later resize follows the same rule as creation: 500 fits, while 100000 is cut to the
    // window's height of 810.
    ASSERT_TRUE(webview.set_size({ 500, 100000 }));
    EXPECT_EQ(webview.size()->width, 500u);
    EXPECT_EQ(webview.size()->height, 810u);

    ASSERT_TRUE(webview.set_zoom(1.25));
    EXPECT_EQ(webview.zoom(), runtime::Result<double>(1.25));
}

// The same question is put to a child page and to the window's own page. The context menu
// separates them, granted to main and refused to tab_1; a permission request is refused to both.
TEST(ChildWebview, TheEngineRefusesPagesOfOtherOriginsWhatItGivesTheProgramsOwn)
{
    TestApp t;
    ASSERT_TRUE(t.app().add_child_webview("main", { .label = "tab_1", .url = "https://app.velk.example/" }));
    using Ask = runtime::HeadlessDriver::PageAsk;
    for (auto ask : { Ask::Permission, Ask::ContextMenu, Ask::FullScreen })
        EXPECT_FALSE(t.driver().page_asks("tab_1", ask));
    EXPECT_TRUE(t.driver().page_asks("main", Ask::ContextMenu));
    EXPECT_FALSE(t.driver().page_asks("main", Ask::Permission));
}

// A move must keep the live page, its URL, run scripts and listeners, while label, window,
// callbacks and document script are replaced. A failed move must leave the web view where it was.
TEST(ChildWebview, MovesToAnotherWindowWithItsPageUnderANewLabel)
{
    TestApp t;
    auto seen = std::make_shared<Seen>();
    ASSERT_TRUE(t.app().add_child_webview("main", observed(seen)));
    runtime::WindowDef second;
    second.label = "second";
    ASSERT_TRUE(t.app().create_window(second));
    // Registered under the old label; the event sent to tab_2 near the end shows that the listener
    // moved with the page.
    t.driver().listen("tab_1", "ping");
    // Shown first, so that finding it hidden after the move proves the move did it.
    ASSERT_TRUE(t.app().get_webview("tab_1")->show());
    // A copy, because the label tab_1 no longer finds anything once the move is done.
    auto const before = *t.driver().webview("tab_1");

    // A second record tells the new callbacks from the old ones. observed() is used here just for
    // its three callbacks; its label, URL and size are not taken over.
    auto moved_seen = std::make_shared<Seen>();
    auto callbacks = observed(moved_seen);
    runtime::ChildWebviewMove move;
    move.label = "tab_2";
    move.on_navigation = std::move(callbacks.on_navigation);
    move.on_new_window = std::move(callbacks.on_new_window);
    move.on_page_load = std::move(callbacks.on_page_load);
    move.document_script = "window.moved = true;";

    // What cannot move stays as it was.
    struct Case {
        char const* label;
        char const* window;
        char const* new_label;
        char const* error;
    };
    // Each row breaks one condition: a main web view, an unknown window, a label in use, an
    // unknown web view. A window's label counts as taken because its main web view bears it.
    Case const refused[] = {
        { "main", "second", "tab_2", "a window's main web view stays in its window: main" },
        { "tab_1", "nowhere", "tab_2", "window not found: nowhere" },
        { "tab_1", "second", "second", "a webview with label `second` already exists" },
        { "tab_9", "second", "tab_2", "webview not found: tab_9" },
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.label);
        // Made afresh for each row, since the call takes it by move. The prepared `move` stays
        // untouched for the attempt that succeeds.
        runtime::ChildWebviewMove attempt;
        attempt.label = c.new_label;
        auto result = t.app().move_child_webview(c.label, c.window, std::move(attempt));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(t.app().get_webview("tab_1"));
    }

    auto moved = t.app().move_child_webview("tab_1", "second", std::move(move));
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->label(), "tab_2");
    EXPECT_EQ(moved->window_label(), "second");
    EXPECT_FALSE(t.app().get_webview("tab_1"));
    // The view has left one window's list and joined the other's, behind that window's main web
    // view.
    EXPECT_EQ(t.app().get_window("main")->webview_labels(), std::vector<std::string> { "main" });
    EXPECT_EQ(t.app().get_window("second")->webview_labels(), (std::vector<std::string> { "second", "tab_2" }));

    // The same page, hidden, with the new document script for the documents to come.
    auto view = t.driver().webview("tab_2");
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->visible);
    EXPECT_EQ(view->url, before.url);
    // Had the move reloaded the page, the list would have grown by another script run.
    EXPECT_EQ(view->scripts, before.scripts);
    EXPECT_EQ(view->document_script, "window.moved = true;");

    // Its page's listeners came along; its callbacks are the new ones.
    ASSERT_TRUE(t.app().emit_to("tab_2", "ping", "pong"));
    EXPECT_TRUE(t.driver().wait_for_event("tab_2", "ping"));
    t.driver().wait_idle();
    // Taken once the loop is idle, so that a late report from before the move is not mistaken for
    // one caused by the navigation below.
    auto const old_loads = seen->read(&Seen::page_loads);
    EXPECT_EQ(t.driver().navigate_page("tab_2", "https://app.velk.example/next"), NavigationDecision::Allow);
    t.driver().wait_idle();
    EXPECT_EQ(moved_seen->read(&Seen::navigations), std::vector<std::string> { "https://app.velk.example/next" });
    EXPECT_EQ(seen->read(&Seen::navigations), std::vector<std::string> { "https://app.velk.example/" });
    // One document, reported as Committed and then DomReady.
    EXPECT_EQ(moved_seen->read(&Seen::page_loads).size(), 2u);
    EXPECT_EQ(seen->read(&Seen::page_loads), old_loads);
}
