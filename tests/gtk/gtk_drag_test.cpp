// A page's HTML5 drag from one window to another, through the desktop's drag and drop as a
// user's pointer makes it: the drop reaches the web view under the pointer, the window's
// main web view beside its child web views as well as a child web view itself, with the
// page's own data types and the point where it was let go.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <span>
#include <utility>
#include <vector>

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

std::optional<Report> last_of(std::string const& kind)
{
    auto reports = Session::get().reports();
    for (auto it = reports.rbegin(); it != reports.rend(); ++it)
        if (has_kind(*it, kind))
            return *it;
    return std::nullopt;
}

constexpr char source_page[] = R"(<!doctype html><body style='margin:0;background:#a03030'>
    <div id='grip' draggable='true' style='width:200px;height:80px;background:#f0c040'>grip</div><script>
    const report = (payload) => window.__VELK__.invoke('report', payload);
    // The desktop's drag is under way once the pointer's moves come to this page as drags.
    let over = false;
    document.addEventListener('dragover', () => { if (!over) { over = true; report({ kind: 'source-over' }); } });
    let hovered = false;
    grip.addEventListener('mousemove', () => { if (!hovered) { hovered = true; report({ kind: 'hover' }); } });
    grip.addEventListener('dragstart', (e) => {
      over = false;
      e.dataTransfer.effectAllowed = 'move';
      e.dataTransfer.setData('application/x-velk-test', 'dragged from the source');
      e.dataTransfer.setData('text/plain', '');
      report({ kind: 'drag-started' });
    });
    grip.addEventListener('dragend', (e) => (hovered = false, report({ kind: 'drag-ended', effect: e.dataTransfer.dropEffect })));
    report({ kind: 'ready', where: 'source' });
    </script></body>)";

constexpr char target_page[] = R"(<!doctype html><body style='margin:0;height:100vh;background:{}'><script>
    const report = (payload) => window.__VELK__.invoke('report', payload);
    let over = '';
    document.addEventListener('dragover', (e) => {{
      e.preventDefault();
      e.dataTransfer.dropEffect = 'move';
      if (over !== e.clientX + ',' + e.clientY) {{
        over = e.clientX + ',' + e.clientY;
        report({{ kind: 'over', where: '{}', x: e.clientX, y: e.clientY }});
      }}
    }});
    document.addEventListener('drop', (e) => {{
      e.preventDefault();
      report({{ kind: 'dropped', where: '{}', data: e.dataTransfer.getData('application/x-velk-test'), x: e.clientX, y: e.clientY }});
    }});
    report({{ kind: 'ready', where: '{}' }});
    </script></body>)";

// The input tool's commands, at once; its exit status.
int input(std::string const& commands) { return shell(input_tool() + " " + commands); }

std::string overs(std::size_t since)
{
    std::string text;
    auto const reports = Session::get().reports();
    for (auto const& report : std::span(reports).subspan(std::min(since, reports.size())))
        if (has_kind(report, "over") || has_kind(report, "source-over"))
            text += report.payload.dump() + " ";
    return text;
}

// Whether the web view `where` has reported a drag over its client point (x, y) among the
// reports after the first `since`.
bool dragged_over(std::string const& where, int x, int y, std::size_t since)
{
    auto const reports = Session::get().reports();
    for (auto const& report : std::span(reports).subspan(std::min(since, reports.size())))
        if (has_kind(report, "over") && report.payload.value("where", "") == where && report.payload.value("x", -1) == x
            && report.payload.value("y", -1) == y)
            return true;
    return false;
}

// Moves the pointer to each of `points` on the screen in turn, again and again, until `done`
// holds. A drag passes moves on to the pages only as fast as they answer: on X11 the
// desktop's drag sends a move only once the target has answered the one before and drops
// those that come meanwhile, and the engine starts its drag a moment after the threshold.
// So the pointer goes on moving, as a hand does, until the move has come through.
bool move_until(std::vector<std::pair<int, int>> const& points, std::function<bool()> const& done)
{
    for (std::size_t i = 0; i < 100; ++i) {
        auto const [x, y] = points[i % points.size()];
        if (input(fmt::format("mousemove {} {}", x, y)) != 0)
            return false;
        if (Session::get().wait_until(done, 200ms))
            return true;
    }
    return false;
}

TEST(GtkDrag, APageDragFromAnotherWindowDropsOnTheWebviewUnderThePointer)
{
    auto& session = Session::get();
    auto const& app = session.app();
    session.add_page("/drag-source.html", source_page);
    session.add_page("/drop-main.html", fmt::format(target_page, "#304060", "main", "main", "main"));
    session.add_page("/drop-child.html", fmt::format(target_page, "#306040", "child", "child", "child"));
    auto ready_before = count_kind("ready");

    runtime::WindowDef source;
    source.label = "drag-source";
    source.url = "/drag-source.html";
    source.width = 300;
    source.height = 200;
    source.decorations = false;
    source.position = runtime::LogicalPosition { 20, 420 };
    source.title = "drag source";
    runtime::WindowDef target = source;
    target.label = "drop-target";
    target.title = "drop target";
    target.url = "/drop-main.html";
    target.width = 600;
    target.height = 400;
    target.position = runtime::LogicalPosition { 420, 120 };
    ASSERT_TRUE(app.create_window(source));
    ASSERT_TRUE(app.create_window(target));
    ASSERT_TRUE(place_on_wayland("drag source", 20, 420));
    ASSERT_TRUE(place_on_wayland("drop target", 420, 120));
    // The right half of the target window is a child web view, as a split view's right pane.
    runtime::ChildWebviewDef child;
    child.label = "drop-child";
    child.url = "app://localhost/drop-child.html";
    child.position = runtime::LogicalPosition { 300, 40 };
    child.size = runtime::PhysicalSize { 300, 360 };
    child.visible = true;
    ASSERT_TRUE(app.add_child_webview("drop-target", child));
    ASSERT_TRUE(session.wait_until([&] { return count_kind("ready") >= ready_before + 3; }));

    struct Case {
        char const* where;
        int x; // client point in the target window
        int y;
        int expected_x; // client point in the web view that takes the drop
        int expected_y;
    };
    Case const cases[] {
        { "main", 120, 20, 120, 20 },   // the top strip, as a tab bar lies
        { "main", 150, 250, 150, 250 }, // beside the child web view
        { "child", 450, 200, 150, 160 },
    };
    // Where they are: the windows know on X11; on Wayland they are where they were put.
    auto source_at = on_wayland() ? runtime::Result<runtime::PhysicalPosition>(runtime::PhysicalPosition { 20, 420 })
                                  : app.get_window("drag-source")->inner_position();
    auto target_at = on_wayland() ? runtime::Result<runtime::PhysicalPosition>(runtime::PhysicalPosition { 420, 120 })
                                  : app.get_window("drop-target")->inner_position();
    ASSERT_TRUE(source_at && target_at);
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {},{}", c.where, c.x, c.y));
        auto started = count_kind("drag-started");
        auto ended = count_kind("drag-ended");
        auto dropped = count_kind("dropped");
        auto const since = session.reports().size();
        // Pressed on the grip once the page has the pointer, and moved past the engine's
        // threshold until the page starts its drag.
        int const x0 = source_at->x + 60;
        int const y0 = source_at->y + 40;
        auto const hovers = count_kind("hover");
        ASSERT_TRUE(move_until({ { x0, y0 }, { x0 + 1, y0 } }, [&] { return count_kind("hover") > hovers; }))
            << "the grip did not get the pointer";
        ASSERT_EQ(input("mousedown 1"), 0);
        ASSERT_TRUE(move_until({ { x0 + 12, y0 }, { x0 + 13, y0 } }, [&] { return count_kind("drag-started") > started; }))
            << "no drag started";
        // The page's drag becomes the desktop's a moment later: until then a move is the
        // page's own.
        auto const source_over = count_kind("source-over");
        ASSERT_TRUE(move_until({ { x0 + 14, y0 }, { x0 + 15, y0 } }, [&] { return count_kind("source-over") > source_over; }))
            << "the desktop's drag did not start";
        // Onto the point beside the drop's, then the drop's own: that move came through
        // once the target had answered one over itself, so the drop is accepted when let go.
        int const x1 = target_at->x + c.x;
        int const y1 = target_at->y + c.y;
        ASSERT_TRUE(move_until({ { x1 - 2, y1 }, { x1 - 3, y1 } },
            [&] { return dragged_over(c.where, c.expected_x - 2, c.expected_y, since); }))
            << "the drag did not reach the target: " << overs(since);
        ASSERT_TRUE(move_until({ { x1, y1 }, { x1 - 1, y1 } }, [&] { return dragged_over(c.where, c.expected_x, c.expected_y, since); }))
            << "the drag did not reach the drop's point: " << overs(since);
        ASSERT_EQ(input("mouseup 1"), 0);
        ASSERT_TRUE(session.wait_until([&] { return count_kind("drag-ended") > ended; }));
        ASSERT_TRUE(session.wait_until([&] { return count_kind("dropped") > dropped; })) << "no drop arrived";
        auto drop = last_of("dropped");
        EXPECT_EQ(drop->payload.value("where", ""), c.where);
        EXPECT_EQ(drop->payload.value("data", ""), "dragged from the source");
        EXPECT_EQ(drop->payload.value("x", -1), c.expected_x);
        EXPECT_EQ(drop->payload.value("y", -1), c.expected_y);
        EXPECT_EQ(last_of("drag-ended")->payload.value("effect", ""), "move");
    }

    ASSERT_TRUE(app.get_window("drag-source")->destroy());
    ASSERT_TRUE(app.get_window("drop-target")->destroy());
    EXPECT_TRUE(session.wait_window_event("drop-target", runtime::WindowEventKind::Destroyed));
}

} // namespace
} // namespace gtktest
