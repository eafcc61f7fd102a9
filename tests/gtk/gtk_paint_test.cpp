// What child web views show on the screen while their window's panes change: a view moved,
// resized, hidden and shown again, beside other views that come and go and a window that
// covers them for a while, shows its page where it stands.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

namespace gtktest {
namespace {

bool has_kind(Report const& report, std::string const& kind)
{
    return report.payload.is_object() && report.payload.value("kind", "") == kind;
}

std::size_t count_kind(std::string const& kind)
{
    std::size_t count = 0;
    for (auto const& report : Session::get().reports())
        count += has_kind(report, kind);
    return count;
}

constexpr char left_colour[] = "c03020";
constexpr char right_colour[] = "20a040";
constexpr char other_colour[] = "2040c0";
constexpr char pane_page[] = "<!doctype html><body style='margin:0;background:#{}'><script>"
                             "window.__VELK__.invoke('report', {{ kind: 'pane-ready' }});</script></body>";

TEST(GtkPaint, SplitPanesShowTheirPagesThroughMovesACoveringWindowAndTabSwitches)
{
    auto& session = Session::get();
    auto const& app = session.app();
    session.add_page("/pane-left.html", fmt::format(pane_page, left_colour));
    session.add_page("/pane-right.html", fmt::format(pane_page, right_colour));
    session.add_page("/pane-other.html", fmt::format(pane_page, other_colour));
    session.add_page("/cover.html", fmt::format(pane_page, "808080"));
    auto window = app.get_window("main");
    ASSERT_TRUE(window->set_size(800, 600));
    ASSERT_TRUE(session.wait_until([&] { return window->inner_size().value_or(runtime::PhysicalSize {}).width == 800; }));
    auto origin = window->inner_position();
    ASSERT_TRUE(origin);
    // What the left and the right pane show, in their middle.
    auto shows = [&](std::string const& left_expected, std::string const& right_expected) {
        return session.wait_until([&] {
            return screen_colour(origin->x + 200, origin->y + 300) == left_expected
                && screen_colour(origin->x + 600, origin->y + 300) == right_expected;
        }, 5s);
    };
    auto ready_before = count_kind("pane-ready");
    auto add = [&](char const* label, char const* page, runtime::LogicalPosition at, runtime::PhysicalSize size, bool visible) {
        runtime::ChildWebviewDef def;
        def.label = label;
        def.url = std::string("app://localhost") + page;
        def.position = at;
        def.size = size;
        def.visible = visible;
        return app.add_child_webview("main", def);
    };

    // One pane: the left view full width, the right one hidden below it.
    auto left = add("pane-left", "/pane-left.html", { 0, 40 }, { 800, 560 }, true);
    auto right = add("pane-right", "/pane-right.html", { 0, 40 }, { 800, 560 }, false);
    ASSERT_TRUE(left && right);
    ASSERT_TRUE(session.wait_until([&] { return count_kind("pane-ready") >= ready_before + 2; }));
    EXPECT_TRUE(shows(left_colour, left_colour)) << "one pane";

    // Split: the left view narrowed, the right one moved, sized and shown.
    ASSERT_TRUE(left->set_size({ 398, 560 }));
    ASSERT_TRUE(right->set_position({ 402, 40 }));
    ASSERT_TRUE(right->set_size({ 398, 560 }));
    ASSERT_TRUE(right->show());
    EXPECT_TRUE(shows(left_colour, right_colour)) << "split";

    // Another window over all of this one for longer than the engine keeps the drawing of a
    // view that is not seen, then gone.
    runtime::WindowDef cover;
    cover.label = "pane-cover";
    cover.url = "/cover.html";
    cover.width = 900;
    cover.height = 700;
    cover.decorations = false;
    cover.position = runtime::LogicalPosition { double(origin->x), double(origin->y) };
    ASSERT_TRUE(app.create_window(cover));
    EXPECT_TRUE(shows("808080", "808080")) << "covered";
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(app.get_window("pane-cover")->destroy());
    ASSERT_TRUE(session.wait_window_event("pane-cover", runtime::WindowEventKind::Destroyed));
    EXPECT_TRUE(shows(left_colour, right_colour)) << "uncovered";

    // A new tab in the left pane, then back to the first one.
    auto other = add("pane-other", "/pane-other.html", { 0, 40 }, { 398, 560 }, false);
    ASSERT_TRUE(other);
    ASSERT_TRUE(session.wait_until([&] { return count_kind("pane-ready") >= ready_before + 4; }));
    ASSERT_TRUE(left->hide());
    ASSERT_TRUE(other->show());
    EXPECT_TRUE(shows(other_colour, right_colour)) << "another tab on the left";
    ASSERT_TRUE(other->hide());
    ASSERT_TRUE(left->show());
    EXPECT_TRUE(shows(left_colour, right_colour)) << "the first tab again";
    // The whole window drawn afresh, each view from what it holds.
    ASSERT_TRUE(window->hide());
    ASSERT_TRUE(window->show());
    EXPECT_TRUE(shows(left_colour, right_colour)) << "the window shown again";

    ASSERT_TRUE(other->close());
    ASSERT_TRUE(right->close());
    ASSERT_TRUE(left->close());
}

} // namespace
} // namespace gtktest
