// The pointer in a real window: child web views take presses where they lie, the main web
// view gets the rest, and a press can start moving the window.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>

namespace gtktest {
namespace {

// A call that carried no JSON is recorded with a default payload, so the object check has to come
// before the lookup of `kind`.
bool has_kind(Report const& report, std::string const& kind)
{
    return report.payload.is_object() && report.payload.value("kind", "") == kind;
}

// The session keeps its reports from one test to the next, so this count only grows. Callers take
// it before an action and wait for it to pass that number; a fixed number would also count what
// earlier tests reported.
std::size_t count_kind(std::string const& kind)
{
    std::size_t count = 0;
    for (auto const& report : Session::get().reports())
        count += has_kind(report, kind);
    return count;
}

// A format template: doubled braces come out as single ones, and the three `{}` take the
// background, the name sent with a press and the name sent with `ready`. Only a press beyond x =
// 500 also asks for a window drag. A child 200 wide cannot reach that, and the press at 300 in the
// main page stays below it.
constexpr char press_reporter[] = R"(<!doctype html><body style='margin:0;background:{}'><script>
    document.addEventListener('mousedown', (e) => {{
      window.__VELK__.invoke('report', {{ kind: 'press', where: '{}', x: e.clientX, y: e.clientY }});
      if (e.clientX > 500) window.__VELK__.invoke('start_window_drag', {{}});
    }});
    window.__VELK__.invoke('report', {{ kind: 'ready', where: '{}' }});
    </script></body>)";

// The main web view and a child web view `label` at (50, 60), 200 by 150, each on a page
// made from `reporter` ("/NAME-main.html", "/NAME-child.html"), once both say they are ready.
std::optional<runtime::Webview> open_reporters(char const* reporter, std::string const& name, std::string const& label)
{
    auto& session = Session::get();
    auto const& app = session.app();
    // `fmt::runtime` is needed because the template arrives as a parameter, which the compile-time
    // check of format strings cannot read.
    session.add_page("/" + name + "-main.html", fmt::format(fmt::runtime(reporter), "#203050", "main", "main"));
    session.add_page("/" + name + "-child.html", fmt::format(fmt::runtime(reporter), "#50a050", "child", "child"));
    // Taken before the navigation, since the main page may report `ready` before the child is even
    // added.
    auto ready_before = count_kind("ready");
    if (!app.get_webview("main")->navigate("/" + name + "-main.html"))
        return std::nullopt;
    runtime::ChildWebviewDef def;
    def.label = label;
    def.url = "app://localhost/" + name + "-child.html";
    def.position = runtime::LogicalPosition { 50, 60 };
    def.size = runtime::PhysicalSize { 200, 150 };
    def.visible = true;
    auto child = app.add_child_webview("main", def);
    // Two more reports are due, one from each page. If adding the child failed, the wait is
    // skipped.
    if (!child || !session.wait_until([&] { return count_kind("ready") >= ready_before + 2; }))
        return std::nullopt;
    return *child;
}

// The presses are given in screen pixels and checked in the coordinates of the page that took
// them. With the child at (50, 60), a press at origin + (60, 70) must reach it as (10, 10).
TEST(GtkInput, ChildWebviewTakesThePointerWhereItLiesAndTheMainWebviewTheRest)
{
    auto& session = Session::get();
    auto const& app = session.app();
    auto child = open_reporters(press_reporter, "press", "pressed");
    ASSERT_TRUE(child);
    auto window = app.get_window("main");
    ASSERT_TRUE(window->set_focus());
    auto origin = window->inner_position();
    ASSERT_TRUE(origin);

    auto presses_before = count_kind("press");
    ASSERT_EQ(shell(fmt::format("{} mousemove {} {} click 1", input_tool(), origin->x + 60, origin->y + 70)), 0);
    ASSERT_TRUE(session.wait_until([&] { return count_kind("press") > presses_before; }));
    auto first = session.reports();
    // `reports()` returned a copy, so erasing from it leaves the session's records alone. The last
    // entry left is the newest press.
    std::erase_if(first, [](Report const& r) { return !has_kind(r, "press"); });
    EXPECT_EQ(first.back().payload.value("where", ""), "child");
    EXPECT_EQ(first.back().payload.value("x", -1), 10);
    EXPECT_EQ(first.back().payload.value("y", -1), 10);

    // The child covers x from 50 to 250 and y from 60 to 210, so (300, 300) lies outside it, and
    // the main page sees x unshifted.
    ASSERT_EQ(shell(fmt::format("{} mousemove {} {} click 1", input_tool(), origin->x + 300, origin->y + 300)), 0);
    // The first click already raised the count by one, so the second has come only when the count
    // is above `presses_before + 1`.
    ASSERT_TRUE(session.wait_until([&] { return count_kind("press") > presses_before + 1; }));
    auto second = session.reports();
    std::erase_if(second, [](Report const& r) { return !has_kind(r, "press"); });
    EXPECT_EQ(second.back().payload.value("where", ""), "main");
    EXPECT_EQ(second.back().payload.value("x", -1), 300);

    ASSERT_TRUE(child->close());
}

// The same kind of template as `press_reporter`, with the same three fields in the same order, so
// `open_reporters` can fill either.
constexpr char key_reporter[] = R"(<!doctype html><body style='margin:0;background:{}'><script>
    document.addEventListener('keydown', (e) => window.__VELK__.invoke('report', {{ kind: 'key', where: '{}', key: e.key }}));
    window.__VELK__.invoke('report', {{ kind: 'ready', where: '{}' }});
    </script></body>)";

// Where the last key reported went, once a key more than `before` has come.
std::string key_went_to(std::size_t before)
{
    // A timeout gives "nowhere", which matches neither page's name, so a lost key fails the
    // caller's comparison with a readable value.
    auto& session = Session::get();
    if (!session.wait_until([&] { return count_kind("key") > before; }))
        return "nowhere";
    auto keys = session.reports();
    std::erase_if(keys, [](Report const& r) { return !has_kind(r, "key"); });
    return keys.back().payload.value("where", "");
}

// Hidden or closed (a tab closed with Ctrl+W), the child web view that had the keys hands
// them to the window's own page: GTK would leave the window with no focus at all.
TEST(GtkInput, AChildWebviewThatHadTheKeysHandsThemToTheWindowsOwnPageWhenItGoes)
{
    // The lambdas below capture nothing, which lets them convert to this plain function pointer.
    struct Case {
        char const* name;
        bool (*leave)(runtime::Webview const&);
    };
    Case const cases[] = {
        { "hidden", [](runtime::Webview const& child) { return bool(child.hide()); } },
        { "closed", [](runtime::Webview const& child) { return bool(child.close()); } },
    };
    auto& session = Session::get();
    auto const& app = session.app();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds use the label "keyed", so each must end with its child closed before the
        // next one adds it again.
        auto child = open_reporters(key_reporter, "keys", "keyed");
        ASSERT_TRUE(child);
        auto window = app.get_window("main");
        ASSERT_TRUE(window->set_focus());
        auto origin = window->inner_position();
        ASSERT_TRUE(origin);

        // A click gives the child the keys, as the sign-in page has them while the user types.
        ASSERT_EQ(shell(fmt::format("{} mousemove {} {} click 1", input_tool(), origin->x + 100, origin->y + 100)), 0);
        auto keys_before = count_kind("key");
        ASSERT_EQ(shell(fmt::format("{} key a", input_tool())), 0);
        ASSERT_EQ(key_went_to(keys_before), "child");

        ASSERT_TRUE(c.leave(*child));
        // Counted afresh, or the report of key `a` would already satisfy the wait for key `b`.
        keys_before = count_kind("key");
        ASSERT_EQ(shell(fmt::format("{} key b", input_tool())), 0);
        EXPECT_EQ(key_went_to(keys_before), "main");
        // After the hidden case the child still exists and is closed here; after the closed case
        // the lookup is expected to find nothing.
        if (auto still = app.get_webview(child->label())) {
            ASSERT_TRUE(still->close());
        }
    }
}

TEST(GtkInput, PressThatStartsDraggingMovesTheWindowWithThePointer)
{
    auto& session = Session::get();
    auto const& app = session.app();
    // The handler stays registered in the session after this test returns, so it shares ownership
    // of the counter instead of referring to a local. The counter is atomic because the handler
    // raises it while the test thread polls it.
    auto drags = std::make_shared<std::atomic<int>>(0);
    session.on_command("start_window_drag", [drags, app](runtime::Invoke& call) {
        auto started = app.get_window(call.caller.window_label)->start_dragging();
        if (started)
            ++*drags;
        // The call is answered whether or not the drag began; only a drag that began is counted.
        call.responder.settle(started);
    });
    auto ready_before = count_kind("ready");
    // This is the page `open_reporters` registered under the name "press"; the session keeps its
    // pages between tests.
    ASSERT_TRUE(app.get_webview("main")->navigate("/press-main.html"));
    ASSERT_TRUE(session.wait_until([&] { return count_kind("ready") > ready_before; }));
    auto window = app.get_window("main");
    ASSERT_TRUE(window->set_focus());
    // Asked through `screen_position`, which on Wayland gets the place from the compositor, so
    // that the comparison after the drag holds on both desktops.
    auto before = screen_position(*window, "VELK QV test");
    ASSERT_TRUE(before);

    // x = 600 is past the 500 at which the page asks for a drag. The button stays down, and the
    // pointer moves on only once the drag has begun.
    ASSERT_EQ(shell(fmt::format("{} mousemove {} {} mousedown 1", input_tool(), before->x + 600, before->y + 400)), 0);
    ASSERT_TRUE(session.wait_until([&] { return drags->load() > 0; }));
    // The pointer goes from (600, 400) by way of (650, 420) to (700, 450), so the window must end
    // 100 to the right and 50 down.
    ASSERT_EQ(shell(fmt::format("{} mousemove {} {} sleep 0.1 mousemove {} {} mouseup 1", input_tool(), before->x + 650, before->y + 420,
                  before->x + 700, before->y + 450)),
        0);

    // Declared outside the condition so that the failure message can print the last position
    // polled, or -1 if there was none.
    std::optional<runtime::PhysicalPosition> now;
    EXPECT_TRUE(session.wait_until([&] {
        now = screen_position(*window, "VELK QV test");
        return now && now->x == before->x + 100 && now->y == before->y + 50;
    })) << "the window stayed at " << (now ? now->x : -1) << "," << (now ? now->y : -1);
    // Back where it was, for the checks after this one.
    ASSERT_TRUE(place_on_wayland("VELK QV test", before->x, before->y));
}

} // namespace
} // namespace gtktest
