// The real program's assembly, with the web interface's part in opening a tab played
// natively once the main window shows its page: one tab across the window below the title
// bar at the rig's links page, where the script named by the first argument clicks the
// download links; then the same tab at the rig's upload page, where a file is dropped from
// outside (the driver prints the screen point to drop on and waits for the page to receive
// it); then the logs export; last the main window at its home
// page, whose title bar shows the downloads, and the links clicked once more. Everything
// else is the program as it ships.

#include "driver.hpp"

#include "logs_export/logs_export.hpp"
#include "webview/tab_injection.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"


#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char tab_id[] = "tab_e2e_files";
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

// Prints where on the screen the drop zone's centre is, then waits for the page to have
// received `expected` files in all.
bool drop_at_zoom(runtime::App const& app, runtime::Webview const& tab, double zoom, int expected,
    std::stop_token const& stop)
{
    (void)tab.set_zoom(zoom);
    auto window = app.get_window("main");
    auto origin = window ? window->inner_position() : runtime::Result<runtime::PhysicalPosition>(runtime::fail(std::string("no window")));
    auto scale = window ? window->scale_factor() : runtime::Result<double>(1.0);
    auto offset = tab.position();
    auto box = poll(tab, "(() => { const r = document.getElementById('dropzone').getBoundingClientRect(); "
                         "return { x: r.left + r.width / 2, y: r.top + r.height / 2, zoom: window.devicePixelRatio }; })()",
        [](runtime::Json const& value) { return value.is_object() && value.contains("x"); }, stop, 10s);
    if (!origin || !scale || !offset || !box)
        return false;
    // CSS pixels of the page, scaled by the zoom, from the web view's corner in the window.
    auto x = origin->x + offset->x + static_cast<int>(std::lround((*box)["x"].get<double>() * zoom * *scale));
    auto y = origin->y + offset->y + static_cast<int>(std::lround((*box)["y"].get<double>() * zoom * *scale));
    say(fmt::format("drop at {} {} zoom {}", x, y, zoom));
    auto received = poll(tab, "document.getElementById('received').children.length",
        [expected](runtime::Json const& value) { return value.is_number() && value.get<int>() >= expected; }, stop, 60s);
    say(fmt::format("received at zoom {}: {}", zoom, received ? "yes" : "no"));
    return received.has_value();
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

    (void)tab->navigate("https://app.velk.example/upload");
    if (!poll(*tab, "document.getElementById('dropzone') !== null",
            [](runtime::Json const& value) { return value == true; }, stop, 20s))
        return;
    if (!drop_at_zoom(app, *tab, 1.0, 1, stop))
        return;

    auto exported = velk::logs_export::export_logs(app);
    say(exported ? *exported : "export failed: " + exported.error());

    if (auto main = app.get_webview("main"); !main || !main->navigate("/home") || !e2e::pause(stop, 6s))
        return;
    if (auto again = app.get_webview(tab_id)) {
        (void)again->navigate("https://app.velk.example/links");
        if (!e2e::pause(stop, 4s) || !again->eval(links_script))
            return;
        say("links clicked on the home page");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fmt::print(stderr, "usage: {} LINKS_SCRIPT\n", argv[0]);
        return 2;
    }
    auto const links_script = e2e::read_file(argv[1]);
    return e2e::run_program_with("files driver",
        { [links_script](runtime::App const& app, std::stop_token const& stop) { drive(app, links_script, stop); } });
}
