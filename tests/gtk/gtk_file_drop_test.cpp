// Files dragged from another program onto a child web view of a window whose own page keeps
// its drops (as the main window's does, for its tab bar) become the window's drop, at the
// point in the window's pixels, and the page never sees them; a link dragged there stays the
// page's. Real drags through X from the rig's drop source.

#include "gtk_session.hpp"

#include "velk/build_settings.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace gtktest {
namespace {

constexpr char window_label[] = "drop-window";
constexpr char child_label[] = "drop-tab";

constexpr char drop_reporter[] = R"(<!doctype html><html style='height:100%'><body style='margin:0;height:100%;background:{0}'>
    <script>
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('dragenter', (e) => {{
      e.preventDefault();
      window.__VELK__.invoke('report', {{ kind: 'page-enter', where: '{1}' }});
    }});
    document.addEventListener('drop', (e) => {{
      e.preventDefault();
      window.__VELK__.invoke('report', {{ kind: 'page-drop', where: '{1}',
        files: Array.from(e.dataTransfer.files, (f) => f.name), uris: e.dataTransfer.getData('text/uri-list') }});
    }});
    window.__VELK__.invoke('report', {{ kind: 'ready', where: '{1}' }});
    </script></body></html>)";

bool is(Report const& report, std::string const& kind, std::string const& where)
{
    return report.payload.is_object() && report.payload.value("kind", "") == kind && report.payload.value("where", "") == where;
}

std::size_t count(std::string const& kind, std::string const& where)
{
    auto reports = Session::get().reports();
    return static_cast<std::size_t>(std::ranges::count_if(reports, [&](Report const& r) { return is(r, kind, where); }));
}

std::vector<runtime::WindowEvent> drops()
{
    auto events = Session::get().window_events(window_label);
    std::erase_if(events, [](auto const& e) { return e.kind != runtime::WindowEventKind::DragDrop; });
    return events;
}

// A window like the main one, its page without native drops, and a child web view on it.
class GtkFileDrop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto& session = Session::get();
        auto const& app = session.app();
        session.add_page("/drop-main.html", fmt::format(drop_reporter, "#203050", "main"));
        session.add_page("/drop-child.html", fmt::format(drop_reporter, "#50a050", "child"));
        runtime::WindowDef def;
        def.label = window_label;
        def.url = "/drop-main.html";
        def.title = "drop window";
        def.width = 800;
        def.height = 500;
        def.decorations = false;
        def.position = runtime::LogicalPosition { 400, 250 };
        def.drag_drop = false;
        ASSERT_TRUE(app.create_window(def));
        runtime::ChildWebviewDef child;
        child.label = child_label;
        child.url = "app://localhost/drop-child.html";
        child.position = runtime::LogicalPosition { 200, 100 };
        child.size = runtime::PhysicalSize { 400, 300 };
        child.visible = true;
        ASSERT_TRUE(app.add_child_webview(window_label, child));
        ASSERT_TRUE(session.wait_until([] { return count("ready", "main") > 0 && count("ready", "child") > 0; }));
    }

    static void TearDownTestSuite()
    {
        if (auto window = Session::get().app().get_window(window_label))
            (void)window->close();
    }

    // The screen point at (x, y) of the window's content, in physical pixels.
    static runtime::PhysicalPosition on_screen(int x, int y)
    {
        auto origin = Session::get().app().get_window(window_label)->inner_position();
        return { origin->x + x, origin->y + y };
    }

    // Drags `item` (a path, or an address as a link) from the rig's drop source to `to`,
    // again while `arrived` does not hold (a drag can be lost under load).
    static bool drag_until(std::string const& item, runtime::PhysicalPosition to, std::function<bool()> const& arrived)
    {
        auto& session = Session::get();
        auto logs = session.root() / "drag-logs";
        std::filesystem::create_directories(logs);
        auto rig = std::filesystem::path(velk::build::source_dir) / "tests" / "rig";
        for (int attempt = 0; attempt < 3; ++attempt) {
            (void)shell(fmt::format("RIG_DIR='{0}' RIG_LOGS='{0}' RIG_ROOT='{1}' bash -c '. \"$RIG_ROOT/rig.sh\"; "
                                    "rig_drag_files {2} {3} \"{4}\"'",
                logs.string(), rig.string(), to.x, to.y, item));
            if (session.wait_until(arrived, 5s))
                return true;
        }
        return false;
    }

    std::string dropped_file()
    {
        auto path = Session::get().root() / "drop-offer.csv";
        std::ofstream(path) << "a,b\n";
        return path.string();
    }
};

TEST_F(GtkFileDrop, FilesOnAChildWebviewAreTheWindowsDropAtTheirPointInTheWindow)
{
    auto file = dropped_file();
    auto before = drops().size();
    auto entered = count("page-enter", "child");
    auto child = Session::get().app().get_webview(child_label)->position();
    ASSERT_TRUE(child);
    runtime::PhysicalPosition expected { child->x + 150, child->y + 120 };
    ASSERT_TRUE(drag_until(file, on_screen(expected.x, expected.y), [&] { return drops().size() > before; }));

    auto drop = drops().back();
    EXPECT_EQ(drop.webview, child_label);
    EXPECT_EQ(drop.paths, std::vector<std::string> { file });
    EXPECT_EQ(drop.position.x, expected.x);
    EXPECT_EQ(drop.position.y, expected.y);
    EXPECT_EQ(count("page-enter", "child"), entered) << "the engine showed the drag to the page as well";
    EXPECT_EQ(count("page-drop", "child"), 0u) << "the engine handed the files to the page as well";
}

TEST_F(GtkFileDrop, ALinkOnAChildWebviewStaysThePages)
{
    auto before = drops().size();
    auto page_drops = count("page-drop", "child");
    auto child = Session::get().app().get_webview(child_label)->position();
    ASSERT_TRUE(child);
    ASSERT_TRUE(drag_until("https://example.com/offer", on_screen(child->x + 200, child->y + 150),
        [&] { return count("page-drop", "child") > page_drops; }));

    auto reports = Session::get().reports();
    auto last = std::ranges::find_if(reports.rbegin(), reports.rend(), [](Report const& r) { return is(r, "page-drop", "child"); });
    EXPECT_EQ(last->payload.value("uris", ""), "https://example.com/offer\r\n");
    EXPECT_EQ(drops().size(), before);
}

} // namespace
} // namespace gtktest
