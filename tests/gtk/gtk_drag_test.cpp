// A page's HTML5 drag from one window to another, through the desktop's drag and drop as a
// user's pointer makes it: the drop reaches the web view under the pointer, the window's
// main web view beside its child web views as well as a child web view itself, with the
// page's own data types and the point where it was let go.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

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
    grip.addEventListener('dragstart', (e) => {
      e.dataTransfer.effectAllowed = 'move';
      e.dataTransfer.setData('application/x-velk-test', 'dragged from the source');
      e.dataTransfer.setData('text/plain', '');
      report({ kind: 'drag-started' });
    });
    grip.addEventListener('dragend', (e) => report({ kind: 'drag-ended', effect: e.dataTransfer.dropEffect }));
    report({ kind: 'ready', where: 'source' });
    </script></body>)";

constexpr char target_page[] = R"(<!doctype html><body style='margin:0;height:100vh;background:{}'><script>
    const report = (payload) => window.__VELK__.invoke('report', payload);
    document.addEventListener('dragover', (e) => {{ e.preventDefault(); e.dataTransfer.dropEffect = 'move'; }});
    document.addEventListener('drop', (e) => {{
      e.preventDefault();
      report({{ kind: 'dropped', where: '{}', data: e.dataTransfer.getData('application/x-velk-test'), x: e.clientX, y: e.clientY }});
    }});
    report({{ kind: 'ready', where: '{}' }});
    </script></body>)";

// Presses at (x0, y0), moves in small steps with pauses (the engine starts its drag a
// moment after the threshold, and each window answers a motion in turn), lets go at (x1, y1).
std::string drag_command(int x0, int y0, int x1, int y1)
{
    auto command = fmt::format("{} mousemove {} {} sleep 0.2 mousedown 1", input_tool(), x0, y0);
    for (int i = 1; i <= 6; ++i)
        command += fmt::format(" sleep 0.05 mousemove {} {}", x0 + 2 * i, y0);
    command += " sleep 0.3";
    for (int i = 1; i <= 12; ++i)
        command += fmt::format(" sleep 0.05 mousemove {} {}", x0 + 12 + (x1 - x0 - 12) * i / 12, y0 + (y1 - y0) * i / 12);
    return command + " sleep 0.3 mouseup 1";
}

TEST(GtkDrag, APageDragFromAnotherWindowDropsOnTheWebviewUnderThePointer)
{
    auto& session = Session::get();
    auto const& app = session.app();
    session.add_page("/drag-source.html", source_page);
    session.add_page("/drop-main.html", fmt::format(target_page, "#304060", "main", "main"));
    session.add_page("/drop-child.html", fmt::format(target_page, "#306040", "child", "child"));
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
        ASSERT_EQ(shell(drag_command(source_at->x + 60, source_at->y + 40, target_at->x + c.x, target_at->y + c.y)), 0);
        ASSERT_TRUE(session.wait_until([&] { return count_kind("drag-ended") > ended; }));
        EXPECT_GT(count_kind("drag-started"), started);
        ASSERT_TRUE(session.wait_until([&] { return count_kind("dropped") > dropped; }, 3s)) << "no drop arrived";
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
