// The keyboard-shortcut recogniser on the headless backend.

#include "support/test_app.hpp"
#include "support/window_support.hpp"

#include "input/shortcuts.hpp"
#include "lib/device_events.hpp"
#include "lib/window_events.hpp"
#include "window_manager/window_manager.hpp"

#include <gtest/gtest.h>

using runtime::Json;
using testsupport::TestApp;
using velk::ShortcutState;

namespace {

runtime::Context with_detached_window()
{
    // Extends the stock test context, so the app starts with a second window whose label matches
    // the "detached_1" entry of the WindowModel built in Fixture.
    auto context = testsupport::test_context();
    context.windows.push_back({ .label = "detached_1", .url = "/window" });
    return context;
}

// Holds one app with its window manager and shortcut state. The default initialiser of t runs
// before the constructor body, so the app already exists when the manager is built from it.
struct Fixture {
    TestApp t { [](runtime::Builder& b) { b.on_device_event(velk::handle_device_event); }, with_detached_window() };
    std::shared_ptr<velk::WindowManager> manager;

    Fixture()
    {
        manager = testsupport::make_window_manager(t.app(), velk::WindowModel({ { "main", {} }, { "detached_1", {} } }));
        // Key events are ignored until the manager and the ShortcutState are managed by the app,
        // which is the state IgnoredBeforeSetup checks. Only "main" listens here; a test that
        // wants the events of "detached_1" must call listen itself.
        t.app().manage(manager);
        t.app().manage(std::make_shared<ShortcutState>());
        t.driver().listen("main", "keyboard-shortcut");
    }

    // Tab ids are built from window, pane and index: add_tabs("main", 1, 1) opens "main_l0" and
    // "main_r0", the names later passed to set_focused_tab_id. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void add_tabs(std::string const& window, int left, int right)
    {
        for (int i = 0; i < left; ++i)
            ASSERT_TRUE(manager->open_tab(window, { .id = window + "_l" + std::to_string(i), .window_id = window }));
        for (int i = 0; i < right; ++i)
            ASSERT_TRUE(manager->open_tab(window, { .id = window + "_r" + std::to_string(i), .window_id = window, .is_right_pane = true }));
    }

    // Presses (+) and releases (-) keys in order; what "main" received.
    std::vector<Json> play(std::vector<std::string> const& steps)
    {
        // Any first character other than '+' counts as a release, so each step needs its sign; an
        // empty step would throw in substr.
        for (auto const& step : steps) {
            if (step[0] == '+')
                t.driver().press(step.substr(1));
            else
                t.driver().release(step.substr(1));
        }
        // The events may be read only once the app is idle, or the last key's event could be
        // missed.
        t.driver().wait_idle();
        std::vector<Json> out;
        // The list is read and not cleared, so a second play() on the same fixture returns the
        // earlier events as well as the new ones.
        auto const received = t.driver().webview("main")->events;
        for (auto const& e : received)
            out.push_back(e.payload);
        return out;
    }
};

// The defaults describe the common case, a focused "main" window with its left pane active; the
// field names must match the payload exactly, as whole Json values are compared.
Json shortcut(char const* action, char const* window = "main", char const* side = "LEFT")
{
    return { { "action", action }, { "window_id", window }, { "tab_side", side } };
}

} // namespace

TEST(Shortcuts, KeySequencesToActions)
{
    // Each row gives the raw key steps and the actions expected in order. A held KeyT yields one
    // "new-tab" for three presses, while a held Tab yields "next-tab" for each of its three.
    // Releasing KeyA, which was never pressed, is enough to let the held KeyT fire again.
    struct Case {
        char const* name;
        std::vector<std::string> steps;
        std::vector<char const*> actions;
    } const cases[] = {
        { "new tab once while held", { "+ControlLeft", "+KeyT", "+KeyT", "+KeyT" }, { "new-tab" } },
        { "again after a release", { "+ControlLeft", "+KeyT", "-KeyT", "+KeyT" }, { "new-tab", "new-tab" } },
        { "order of presses does not matter", { "+KeyT", "+ControlRight" }, { "new-tab" } },
        { "meta is a primary modifier", { "+MetaLeft", "+KeyT" }, { "new-tab" } },
        { "next tab repeats", { "+ControlLeft", "+Tab", "+Tab", "+Tab" }, { "next-tab", "next-tab", "next-tab" } },
        { "shift tab", { "+ControlLeft", "+ShiftLeft", "+Tab" }, { "prev-tab" } },
        { "shift blocks new tab", { "+ControlLeft", "+ShiftRight", "+KeyT" }, {} },
        { "shift blocks zoom in", { "+ControlLeft", "+ShiftLeft", "+Equal" }, {} },
        { "alt blocks new tab", { "+ControlLeft", "+AltLeft", "+KeyT" }, {} },
        { "alt does not block tab", { "+ControlLeft", "+AltLeft", "+Tab" }, { "next-tab" } },
        { "close tab without alt", { "+ControlLeft", "+KeyW" }, { "close-tab" } },
        { "close tab with alt", { "+ControlLeft", "+AltRight", "+KeyW" }, {} },
        { "zoom in repeats", { "+ControlLeft", "+NumpadAdd", "+NumpadAdd" }, { "zoom-in", "zoom-in" } },
        { "zoom out", { "+ControlLeft", "+Minus", "+NumpadSubtract" }, { "zoom-out", "zoom-out" } },
        { "zoom reset once", { "+ControlLeft", "+Digit0", "+Digit0", "-Digit0", "+Numpad0" }, { "zoom-reset", "zoom-reset" } },
        { "the first row decides", { "+ControlLeft", "+KeyT", "+KeyW" }, { "new-tab" } },
        { "no primary modifier", { "+KeyT", "+Tab" }, {} },
        { "releasing any key re-arms", { "+ControlLeft", "+KeyT", "-KeyA", "+KeyT" }, { "new-tab", "new-tab" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per row keeps held keys and received events from leaking into the next
        // row.
        Fixture f;
        // Two tabs keep "close-tab" clear of the guard for the last tab of "main", which
        // CloseTabGuardForMain covers.
        f.add_tabs("main", 2, 0);
        // With a known foreground window each action gives a single event, addressed to "main";
        // otherwise there would be one per window.
        f.t.driver().set_foreground("main");
        std::vector<Json> expected;
        for (auto action : c.actions)
            expected.push_back(shortcut(action));
        EXPECT_EQ(f.play(c.steps), expected);
    }
}

TEST(Shortcuts, CloseTabGuardForMain)
{
    // The guard counts the tabs of both panes of "main" together: 1 + 1 passes, 1 + 0 and 0 + 0 do
    // not. It does not apply to a detached window, which may close its only tab even while "main"
    // has just one.
    struct Case {
        char const* name;
        char const* foreground;
        int main_left, main_right, detached_tabs;
        bool sent;
    } const cases[] = {
        { "main with one tab", "main", 1, 0, 0, false },
        { "main with none", "main", 0, 0, 0, false },
        { "main with one tab per pane", "main", 1, 1, 0, true },
        { "main with two tabs", "main", 2, 0, 0, true },
        { "detached window with one tab", "detached_1", 1, 0, 1, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.add_tabs("main", c.main_left, c.main_right);
        f.add_tabs("detached_1", c.detached_tabs, 0);
        f.t.driver().set_foreground(std::string(c.foreground));
        auto received = f.play({ "+ControlLeft", "+KeyW" });
        // The event is received by "main" in every sent case; the window it concerns is told only
        // by window_id, here the foreground label.
        EXPECT_EQ(received, c.sent ? std::vector<Json> { shortcut("close-tab", c.foreground) } : std::vector<Json> {});
    }
}

TEST(Shortcuts, TargetAndPane)
{
    Fixture f;
    f.add_tabs("main", 1, 1);
    f.t.driver().listen("detached_1", "keyboard-shortcut");

    // The foreground query fails: one event per window, left pane.
    f.t.driver().fail("foreground_window", "no display");
    // The focused tab is in the right pane, yet LEFT is expected below, because a failed
    // foreground query also drops the pane lookup.
    f.manager->set_focused_tab_id("main_r0");
    auto both = std::vector<Json> { shortcut("next-tab", "detached_1", "LEFT"), shortcut("next-tab", "main", "LEFT") };
    EXPECT_EQ(f.play({ "+ControlLeft", "+Tab", "-Tab", "-ControlLeft" }), both);
    // Both events reach both listening windows, so "detached_1" receives two and not just the one
    // naming it.
    EXPECT_EQ(f.t.driver().webview("detached_1")->events.size(), 2u);

    // Another program's window in the foreground: one event per window, the focused pane.
    Fixture e;
    e.add_tabs("main", 1, 1);
    // An empty value means the query succeeded but none of the app's windows is in front. Unlike
    // the failure above, the pane of the focused tab is still used, hence RIGHT.
    e.t.driver().set_foreground(std::nullopt);
    e.manager->set_focused_tab_id("main_r0");
    EXPECT_EQ(e.play({ "+ControlLeft", "+Tab" }),
        (std::vector<Json> { shortcut("next-tab", "detached_1", "RIGHT"), shortcut("next-tab", "main", "RIGHT") }));

    // The focused tab is in the right pane of the foreground window.
    Fixture g;
    g.add_tabs("main", 1, 1);
    g.t.driver().set_foreground("main");
    g.manager->set_focused_tab_id("main_r0");
    EXPECT_EQ(g.play({ "+ControlLeft", "+Tab" }), (std::vector<Json> { shortcut("next-tab", "main", "RIGHT") }));

    Fixture h;
    h.add_tabs("main", 1, 1);
    h.t.driver().set_foreground("main");
    // An id that matches no open tab falls back to the left pane, and the shortcut is still sent.
    h.manager->set_focused_tab_id("no such tab");
    EXPECT_EQ(h.play({ "+ControlLeft", "+Tab" }), (std::vector<Json> { shortcut("next-tab", "main", "LEFT") }));
}

TEST(Shortcuts, APauseIsCountedBetweenTheKeysOwnTimes)
{
    using ms = ShortcutState::KeyTime;
    // The gaps are 50 ms, 2000 ms, unknown, and 100 - 5000 = -4900 ms. Only the 2000 ms gap counts
    // as a pause; a missing time or a negative gap keeps Control held.
    struct Case {
        char const* name;
        std::optional<ms> control_at;
        std::optional<ms> t_at;
        bool fires;
    };
    // However late the program sees them, keys pressed together are a chord; a pause of 2 s
    // between them forgets Control, whose release happened in another program.
    Case const cases[] {
        { "pressed together", ms(1000), ms(1050), true },
        { "2 s apart", ms(1000), ms(3000), false },
        { "T without a time counts no pause", ms(1000), std::nullopt, true },
        { "the desktop's clock went back", ms(5000), ms(100), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto state = f.t.app().state<ShortcutState>();
        std::optional<std::string> action;
        // The keys go straight to process_key_event instead of through the driver, so that the
        // test can choose their times. Only the result for KeyT is kept, since Control alone is
        // not under test.
        ASSERT_TRUE(f.t.app().run_on_main([&] {
            (void)velk::process_key_event(*state, f.t.app(), "ControlLeft", false, c.control_at);
            action = velk::process_key_event(*state, f.t.app(), "KeyT", false, c.t_at);
        }));
        EXPECT_EQ(action.has_value(), c.fires);
        if (!c.fires) {
            // The pause drops the old keys before the new one is recorded, so KeyT remains in the
            // set and ControlLeft does not.
            EXPECT_EQ(*state->pressed_keys(), (std::set<std::string> { "KeyT" }));
        }
    }
}

TEST(Shortcuts, KeysHeldInAWindowThatLostTheKeyboardAreForgotten)
{
    // Ctrl+W closed the window that had the keys, so Control's release went with it; the
    // next W, typed in another window, is a W.
    for (auto kind : { runtime::WindowEventKind::Unfocused, runtime::WindowEventKind::Destroyed }) {
        SCOPED_TRACE(kind == runtime::WindowEventKind::Unfocused ? "unfocused" : "destroyed");
        Fixture f;
        f.add_tabs("main", 2, 0);
        f.t.driver().set_foreground("main");
        EXPECT_EQ(f.play({ "+ControlLeft", "+KeyW", "-KeyW" }), (std::vector<Json> { shortcut("close-tab") }));
        // The event concerns "detached_1" although "main" was in the foreground for the keys:
        // losing either window forgets what is held.
        auto window = f.t.app().get_window("detached_1");
        ASSERT_TRUE(window);
        ASSERT_TRUE(f.t.app().run_on_main([&] { velk::handle_window_event(*window, runtime::WindowEvent { .kind = kind }); }));
        // The one "close-tab" is the event of the first play(), still in the list. Had Control
        // been remembered, this KeyW would have added a second.
        EXPECT_EQ(f.play({ "+KeyW" }), (std::vector<Json> { shortcut("close-tab") }));
    }
}

TEST(Shortcuts, IgnoredBeforeSetup)
{
    // Neither a window manager nor a ShortcutState is managed here, so the handler has to cope
    // with both being absent.
    TestApp t([](runtime::Builder& b) { b.on_device_event(velk::handle_device_event); });
    t.driver().listen("main", "keyboard-shortcut");
    t.driver().press("ControlLeft");
    t.driver().press("KeyT");
    t.driver().wait_idle();
    EXPECT_TRUE(t.driver().webview("main")->events.empty());
}
