// The real program's assembly, with the web interface's part in opening a tab played
// natively once the main window shows its page: one tab across the window below the title
// bar at the rig's links page, where the script named by the first argument clicks the
// download links; then the logs export; then the main window at its home page, whose title
// bar shows the downloads, and the links clicked once more; last the tab at the rig's upload
// page, where files are dropped from outside at zoom 1 and 1.5 and, in split view, on a
// second tab in the right pane (the driver prints each screen point to drop on and waits for
// the page to receive the file, then, given a folder, for the test's "NAME.done" there).
// Everything else is the program as it ships.

#include "driver.hpp"

#include "logs_export/logs_export.hpp"
#include "webview/tab_injection.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"


#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char tab_id[] = "tab_e2e_files";
constexpr char right_tab_id[] = "tab_e2e_files_right";
// Where the test says it is done with a drop ("NAME.done"); empty: it does not wait.
std::filesystem::path g_go_ahead;
constexpr double top = 48;

void say(std::string const& line)
{
    fmt::print(stderr, "files driver: {}\n", line);
}

// Polls a script's value in the tab until `done` accepts it.
template<typename Done>
std::optional<runtime::Json> poll(runtime::Webview const& tab, std::string const& script, Done done,
    std::stop_token const& stop, std::chrono::seconds limit)
{
    for (auto waited = 0ms; waited < limit && !stop.stop_requested(); waited += 250ms) {
        if (auto value = tab.eval_for_result(script); value && done(*value))
            return *value;
        std::this_thread::sleep_for(250ms);
    }
    return std::nullopt;
}

constexpr char drop_zone_centre[] = "(() => { const r = document.getElementById('dropzone').getBoundingClientRect(); "
                                   "return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()";

std::optional<int> received_count(runtime::Webview const& tab)
{
    auto count = tab.eval_for_result("document.getElementById('received') ? document.getElementById('received').children.length : -1");
    return count && count->is_number() ? std::optional<int>(count->get<int>()) : std::nullopt;
}

// Prints where on the screen the drop zone's centre of `tab` lies (and that point in the
// page's CSS pixels), then waits for the page to have received `expected` files in all.
bool drop_on(runtime::App const& app, runtime::Webview const& tab, std::string const& name, int expected,
    std::stop_token const& stop)
{
    auto window = app.get_window("main");
    auto origin = window ? window->inner_position() : runtime::Result<runtime::PhysicalPosition>(runtime::fail(std::string("no window")));
    auto scale = window ? window->scale_factor() : runtime::Result<double>(1.0);
    auto offset = tab.position();
    auto zoom = tab.zoom();
    auto box = poll(tab, drop_zone_centre, [](runtime::Json const& value) { return value.is_object() && value.contains("x"); },
        stop, 10s);
    if (!origin || !scale || !offset || !zoom || !box)
        return false;
    // CSS pixels of the page, scaled by the zoom, from the web view's corner in the window.
    auto css_x = (*box)["x"].get<double>();
    auto css_y = (*box)["y"].get<double>();
    auto x = origin->x + offset->x + static_cast<int>(std::lround(css_x * *zoom * *scale));
    auto y = origin->y + offset->y + static_cast<int>(std::lround(css_y * *zoom * *scale));
    auto focused = app.state<velk::WindowManager>()->focused_tab_id();
    say(fmt::format("drop {} at {} {} css {:.1f} {:.1f} zoom {} on {} focused {}", name, x, y, css_x, css_y, *zoom,
        tab.label(), focused ? *focused : "none"));
    auto received = poll(tab, "document.getElementById('received').children.length",
        [expected](runtime::Json const& value) { return value.is_number() && value.get<int>() >= expected; }, stop, 60s);
    say(fmt::format("received {}: {}", name, received ? "yes" : "no"));
    if (!received)
        return false;
    // The test looks at the page before anything changes.
    auto done = g_go_ahead / (name + ".done");
    for (auto waited = 0ms; !g_go_ahead.empty() && waited < 60s && !std::filesystem::exists(done); waited += 200ms)
        if (!e2e::pause(stop, 200ms))
            return false;
    return true;
}

// The zoom level as the settings window sets it: every window applies it to all its web
// views, and the home page places its tabs again.
bool zoom_to(runtime::App const& app, runtime::Webview const& tab, double level, std::stop_token const& stop)
{
    (void)app.emit("zoom-level-changed", runtime::Json { { "zoomLevel", level }, { "sourceWindow", "files-driver" } });
    for (auto waited = 0ms; waited < 10s; waited += 200ms) {
        if (auto zoom = tab.zoom(); zoom && std::abs(*zoom - level) < 1e-9)
            return e2e::pause(stop, 2s); // the tabs are placed again right after
        if (!e2e::pause(stop, 200ms))
            return false;
    }
    say(fmt::format("zoom {} not applied", level));
    return false;
}

// Drops on the home page: on its one tab at zoom 1 and 1.5, then in split view on the right
// pane's tab while the left one has the focus.
void drop_files(runtime::App const& app, runtime::Webview const& tab, std::stop_token const& stop)
{
    auto manager = app.state<velk::WindowManager>();
    (void)tab.navigate("https://app.velk.example/upload");
    if (!poll(tab, "document.getElementById('dropzone') !== null", [](runtime::Json const& value) { return value == true; },
            stop, 20s))
        return;
    if (!drop_on(app, tab, "zoom-1", 1, stop))
        return;
    if (!zoom_to(app, tab, 1.5, stop) || !drop_on(app, tab, "zoom-1.5", 2, stop))
        return;

    velk::TabConfig right;
    right.id = right_tab_id;
    right.title = "New tab";
    right.url = "https://app.velk.example/upload?pane=right";
    right.active = true;
    right.window_id = "main";
    // As the tab bar opens a tab and a drag takes it to the right half.
    if (!manager->open_tab("main", right) || !manager->move_tab_to_pane("main", right_tab_id, velk::Pane::Right))
        return;
    velk::wait_and_inject_tab_script(app, right_tab_id);
    std::optional<runtime::Webview> right_view;
    for (auto waited = 0ms; waited < 20s && !right_view; waited += 250ms) {
        if (auto found = app.get_webview(right_tab_id); found && received_count(*found) == 0)
            right_view = found;
        else if (!e2e::pause(stop, 250ms))
            return;
    }
    if (!right_view || !e2e::pause(stop, 2s)) {
        say("no right pane");
        return;
    }
    // The user last worked in the left page.
    manager->set_focused_tab_id(tab.label());
    if (!drop_on(app, *right_view, "split", 1, stop))
        return;
    auto left = received_count(tab);
    say(fmt::format("left pane holds {} files", left ? *left : -1));
}

void drive(runtime::App const& app, std::string const& links_script, std::stop_token const& stop)
{
    if (!e2e::wait_for_main_page(app, stop))
        return;
    auto manager = app.state<velk::WindowManager>();
    auto window = app.get_window("main");
    auto size = window ? window->inner_size() : runtime::Result<runtime::PhysicalSize>(runtime::fail(std::string("no window")));
    if (!manager || !size)
        return;
    velk::TabConfig config;
    config.id = tab_id;
    config.title = "New tab";
    config.url = "https://app.velk.example/links";
    config.active = true;
    config.window_id = "main";
    if (!manager->open_tab("main", config))
        return;
    velk::wait_and_inject_tab_script(app, tab_id);
    auto height = static_cast<std::uint32_t>(size->height - top);
    if (auto created = velk::create_tab_webview(app, { "main", tab_id, config.url, 0, top, size->width, height }); !created) {
        say("create_tab_webview failed: " + created.error());
        return;
    }
    if (!e2e::pause(stop, 4s))
        return;
    auto tab = app.get_webview(tab_id);
    if (!tab || !tab->eval(links_script))
        return;
    say("links clicked");
    if (!e2e::pause(stop, 8s))
        return;

    auto exported = velk::logs_export::export_logs(app);
    say(exported ? *exported : "export failed: " + exported.error());

    if (auto main = app.get_webview("main"); !main || !main->navigate("/home") || !e2e::pause(stop, 6s))
        return;
    auto again = app.get_webview(tab_id);
    if (!again)
        return;
    (void)again->navigate("https://app.velk.example/links");
    if (!e2e::pause(stop, 4s) || !again->eval(links_script))
        return;
    say("links clicked on the home page");
    if (!e2e::pause(stop, 4s))
        return;
    drop_files(app, *again, stop);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fmt::print(stderr, "usage: {} LINKS_SCRIPT [GO_AHEAD_FOLDER]\n", argv[0]);
        return 2;
    }
    if (argc == 3)
        g_go_ahead = argv[2];
    auto const links_script = e2e::read_file(argv[1]);
    return e2e::run_program_with("files driver",
        { [links_script](runtime::App const& app, std::stop_token const& stop) { drive(app, links_script, stop); } });
}
