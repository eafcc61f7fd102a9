// Events from the native side to the pages' listeners.

#include "support/test_app.hpp"

#include <gtest/gtest.h>

using runtime::Json;
using testsupport::TestApp;

namespace {

// Adds a second window to the standard test context, so a test can tell delivery to one page from
// delivery to all.
runtime::Context two_windows()
{
    auto context = testsupport::test_context();
    runtime::WindowDef other;
    other.label = "settings";
    other.url = "/settings";
    context.windows.push_back(other);
    return context;
}

// Reduces events to their names in order of arrival, for comparisons where the payload does not
// matter.
std::vector<std::string> names(std::vector<runtime::ReceivedEvent> const& events)
{
    std::vector<std::string> out;
    for (auto const& e : events)
        out.push_back(e.event);
    return out;
}

} // namespace

// The two pages listen to different names, so each emit has one possible receiver. An event that
// nobody listens to is still a successful emit.
TEST(Events, EmitReachesOnlyListenersInOrder)
{
    TestApp t({}, two_windows());
    t.driver().listen("main", "tab-opened");
    t.driver().listen("settings", "tab-closed");
    ASSERT_TRUE(t.app().emit("tab-opened", { { "n", 1 } }));
    ASSERT_TRUE(t.app().emit("tab-closed", nullptr));
    ASSERT_TRUE(t.app().emit("tab-opened", { { "n", 2 } }));
    ASSERT_TRUE(t.app().emit("nobody-listens", 3));
    // Waits for the second "tab-opened", then for an idle loop, so that an event delivered by
    // mistake would have arrived before the lists are read.
    ASSERT_TRUE(t.driver().wait_for_event("main", "tab-opened", 2));
    t.driver().wait_idle();

    auto main = t.driver().webview("main")->events;
    ASSERT_EQ(names(main), (std::vector<std::string> { "tab-opened", "tab-opened" }));
    EXPECT_EQ(main[0].payload, (Json { { "n", 1 } }));
    EXPECT_EQ(main[1].payload, (Json { { "n", 2 } }));
    EXPECT_EQ(names(t.driver().webview("settings")->events), (std::vector<std::string> { "tab-closed" }));
}

// All three pages listen to the same name, so the target alone decides who gets it. tab_1 lies
// inside the main window, yet an event for "main" does not reach it.
TEST(Events, EmitToReachesOnlyThatWindow)
{
    TestApp t({}, two_windows());
    t.driver().listen("main", "open-new-tab");
    t.driver().listen("settings", "open-new-tab");
    ASSERT_TRUE(t.app().add_child_webview("main", { .label = "tab_1", .url = "https://hosted.example/" }));
    t.driver().listen("tab_1", "open-new-tab");

    ASSERT_TRUE(t.app().emit_to("main", "open-new-tab", "https://a.example/"));
    t.driver().wait_idle();
    EXPECT_EQ(t.driver().webview("main")->events.size(), 1u);
    EXPECT_TRUE(t.driver().webview("settings")->events.empty());
    EXPECT_TRUE(t.driver().webview("tab_1")->events.empty());
}

// Goes through the commands a page itself would call, so the listener's id, the delivery between
// pages and the name check are all covered from the page's side.
TEST(Events, PagesEmitAndUnlisten)
{
    TestApp t({}, two_windows());
    t.driver().listen("settings", "navigate-to-login");
    // The reply's value is the listener's id, which the unlisten call below has to hand back.
    auto id = t.driver().invoke("main", "plugin:event|listen", { { "event", "zoom-level-changed" }, { "target", { { "kind", "Any" } } }, { "handler", 99 } });
    ASSERT_TRUE(id.ok);

    EXPECT_TRUE(t.driver().invoke("main", "plugin:event|emit", { { "event", "navigate-to-login" }, { "payload", nullptr } }).ok);
    EXPECT_TRUE(t.driver().invoke("settings", "plugin:event|emit_to", { { "target", "main" }, { "event", "zoom-level-changed" }, { "payload", 1.5 } }).ok);
    ASSERT_TRUE(t.driver().wait_for_event("main", "zoom-level-changed"));
    EXPECT_EQ(t.driver().webview("main")->events.back().payload, 1.5);
    EXPECT_TRUE(t.driver().wait_for_event("settings", "navigate-to-login"));

    EXPECT_TRUE(t.driver().invoke("main", "plugin:event|unlisten", { { "event", "zoom-level-changed" }, { "eventId", id.value } }).ok);
    ASSERT_TRUE(t.app().emit("zoom-level-changed", 2));
    t.driver().wait_idle();
    // Still the single 1.5 from before; the event with payload 2 came after the unlisten.
    EXPECT_EQ(t.driver().webview("main")->events.size(), 1u);

    // The space and the exclamation mark are outside the characters allowed in event names, so the
    // page gets a refusal.
    auto bad = t.driver().invoke("main", "plugin:event|emit", { { "event", "bad name!" } });
    EXPECT_FALSE(bad.ok);
}

TEST(Events, APageRegistersSeveralListenersInOneCall)
{
    TestApp t({}, two_windows());
    auto const entry = [](std::string event, int handler) {
        return Json { { "event", std::move(event) }, { "target", { { "kind", "Any" } } }, { "handler", handler } };
    };
    // The reply is an array of ids in the order of the entries. Two entries share an event name on
    // purpose: they must count as separate listeners with separate ids.
    auto ids = t.driver().invoke("main", "plugin:event|listen",
        { { "listeners", { entry("tab-opened", 7), entry("tab-closed", 8), entry("tab-opened", 9) } } });
    ASSERT_TRUE(ids.ok);
    ASSERT_TRUE(ids.value.is_array());
    ASSERT_EQ(ids.value.size(), 3u);
    EXPECT_NE(ids.value[0], ids.value[2]);

    ASSERT_TRUE(t.app().emit("tab-opened", 1));
    ASSERT_TRUE(t.app().emit("tab-closed", 2));
    ASSERT_TRUE(t.driver().wait_for_event("main", "tab-closed"));
    t.driver().wait_idle();
    // One emit of "tab-opened" gives two events, one for each of its listeners, and both come
    // before the later "tab-closed".
    EXPECT_EQ(names(t.driver().webview("main")->events), (std::vector<std::string> { "tab-opened", "tab-opened", "tab-closed" }));

    // Each goes on its own.
    EXPECT_TRUE(t.driver().invoke("main", "plugin:event|unlisten", { { "event", "tab-opened" }, { "eventId", ids.value[0] } }).ok);
    ASSERT_TRUE(t.app().emit("tab-opened", 3));
    // The count includes the two received earlier, so the third is the one from the remaining
    // listener, handler 9.
    ASSERT_TRUE(t.driver().wait_for_event("main", "tab-opened", 3));
    t.driver().wait_idle();
    // Three from before and one now. If the removed listener were still there, it would be five.
    EXPECT_EQ(t.driver().webview("main")->events.size(), 4u);

    // A bad entry adds none of them.
    struct Case {
        Json listeners;
        std::string error;
    };
    // In the first three rows a valid entry comes before the bad one, so registering entries while
    // still checking them would leave a listener behind. The index in the messages starts at 0:
    // "listener 1" is the second entry.
    Case const cases[] = {
        { Json { entry("tab-title-updated", 10), entry("bad name!", 11) },
            "invalid listener 1 of `listeners`: invalid event name `bad name!`: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed" },
        { Json { entry("tab-title-updated", 10), { { "event", "tab-title-updated" } } },
            "invalid listener 1 of `listeners`: missing or invalid `handler`: expected a callback id" },
        { Json { entry("tab-title-updated", 10), 5 }, "invalid listener 1 of `listeners`: expected an object" },
        { Json("tab-title-updated"), "invalid `listeners`: expected an array of listeners" },
    };
    for (auto const& c : cases) {
        auto refused = t.driver().invoke("settings", "plugin:event|listen", { { "listeners", c.listeners } });
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, Json(c.error));
    }
    // The settings page would receive this if any refused call had kept its valid first entry.
    ASSERT_TRUE(t.app().emit("tab-title-updated", 4));
    t.driver().wait_idle();
    EXPECT_TRUE(t.driver().webview("settings")->events.empty());
}

// Listeners belong to the document that registered them. After the navigation their handlers no
// longer exist in the page, so nothing may be sent to them.
TEST(Events, ANewDocumentDropsTheOldListeners)
{
    TestApp t;
    t.driver().listen("main", "tab-opened");
    t.driver().navigate_page("main", "app://localhost/login");
    ASSERT_TRUE(t.app().emit("tab-opened", 1));
    t.driver().wait_idle();
    EXPECT_TRUE(t.driver().webview("main")->events.empty());
}

// Changes the driver makes to a window arrive at its page as ordinary events, with the size or the
// drop position as plain JSON numbers.
TEST(Events, WindowEventsReachTheWindowsPage)
{
    TestApp t;
    t.driver().listen("main", "velk://resize");
    t.driver().listen("main", "velk://drag-drop");
    t.driver().set_window_size("main", { 1000, 700 });
    t.driver().drop_files("main", { "/tmp/a.txt" }, { 10, 20 });
    // The drop comes after the resize, so once it has arrived both events are there to be counted.
    ASSERT_TRUE(t.driver().wait_for_event("main", "velk://drag-drop"));
    auto events = t.driver().webview("main")->events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, (Json { { "width", 1000 }, { "height", 700 } }));
    EXPECT_EQ(events[1].payload, (Json { { "paths", { "/tmp/a.txt" } }, { "position", { { "x", 10 }, { "y", 20 } } } }));
}

// The same user action is tried on two applications: without a listener the window closes, with
// one the page is told and the window stays open until something else closes it.
TEST(Events, CloseRequestGoesToAListeningPageInsteadOfClosing)
{
    TestApp t;
    t.driver().close_by_user("main");
    t.driver().wait_idle();
    t.driver().wait_idle();
    EXPECT_FALSE(t.driver().window("main"));

    TestApp listening;
    listening.driver().listen("main", "velk://close-requested");
    listening.driver().close_by_user("main");
    // Waiting for the event first makes the next check meaningful: the request has been handled by
    // then, not merely left in the queue.
    ASSERT_TRUE(listening.driver().wait_for_event("main", "velk://close-requested"));
    EXPECT_TRUE(listening.driver().window("main"));
}
