// The real program's assembly, with the web interface's part in opening tabs played
// natively once the main window shows its page: two tabs of the main window across the
// window below the title bar, the active one at the rig's upload page and one at the rig's
// bridge page, which claims the focus for itself all the while; then the main window at its
// home page, which shows the active tab and keeps the other behind it.
// The driver prints the screen point of the seen tab's drop zone for each of three drops and
// waits for a page to receive the file; then it has the page behind ask for two windows and
// for the main window to close, and prints the program's windows. Everything else is the
// program as it ships: the pages' calls go through its command table.

#include "driver.hpp"

#include "webview/tab_injection.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char seen_id[] = "tab_e2e_seen";
constexpr char behind_id[] = "tab_e2e_behind";
constexpr double top = 48;
constexpr int drops = 3;

void say(std::string const& line)
{
    fmt::print(stderr, "bridge driver: {}\n", line);
}

int received(runtime::App const& app, char const* tab)
{
    auto count = e2e::page_value(app, tab, "document.getElementById('received') ? document.getElementById('received').children.length : -1");
    return count.is_number() ? count.get<int>() : -1;
}

bool open(runtime::App const& app, velk::WindowManager& manager, char const* id, std::string const& url, bool active,
    runtime::PhysicalSize size)
{
    velk::TabConfig config;
    config.id = id;
    config.title = "New tab";
    config.url = url;
    config.active = active;
    config.window_id = "main";
    if (!manager.open_tab("main", config))
        return false;
    velk::wait_and_inject_tab_script(app, id);
    auto height = static_cast<std::uint32_t>(size.height - top);
    auto created = velk::create_tab_webview(app, { "main", id, url, 0, top, size.width, height });
    if (!created)
        say(fmt::format("create_tab_webview {} failed: {}", id, created.error()));
    return created.has_value();
}

// Where on the screen the centre of the seen tab's drop zone lies.
std::optional<std::pair<int, int>> drop_point(runtime::App const& app, runtime::Webview const& tab)
{
    auto window = app.get_window("main");
    if (!window)
        return std::nullopt;
    auto origin = window->inner_position();
    auto scale = window->scale_factor();
    auto offset = tab.position();
    auto zoom = tab.zoom();
    auto box = e2e::page_value(app, tab.label(),
        "(() => { const r = document.getElementById('dropzone').getBoundingClientRect(); "
        "return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()");
    if (!origin || !scale || !offset || !zoom || !box.is_object())
        return std::nullopt;
    auto x = origin->x + offset->x + static_cast<int>(std::lround(box["x"].get<double>() * *zoom * *scale));
    auto y = origin->y + offset->y + static_cast<int>(std::lround(box["y"].get<double>() * *zoom * *scale));
    return std::pair { x, y };
}

void drive(runtime::App const& app, std::stop_token const& stop)
{
    if (!e2e::wait_for_main_page(app, stop))
        return;
    auto manager = app.state<velk::WindowManager>();
    auto window = app.get_window("main");
    auto size = window ? window->inner_size() : runtime::Result<runtime::PhysicalSize>(runtime::fail(std::string("no window")));
    if (!manager || !size)
        return;
    if (!open(app, *manager, behind_id, fmt::format("https://app.velk.example/bridge?claim={}", behind_id), false, *size)
        || !open(app, *manager, seen_id, "https://app.velk.example/upload", true, *size))
        return;
    // Both pages there, and the one behind claiming the focus; its script shows it once it
    // has rendered, after which it is put behind as the tab bar does with a tab not chosen.
    auto const ready = [&](char const* id) { return received(app, id) == 0; };
    if (!e2e::wait_until(stop, 60s, [&] { return ready(seen_id) && ready(behind_id); })
        || !e2e::wait_until(stop, 20s, [&] { return e2e::page_value(app, behind_id, "window.rigClaims > 3") == true; })) {
        say("the pages did not load");
        return;
    }
    auto behind = app.get_webview(behind_id);
    auto seen = app.get_webview(seen_id);
    if (!behind || !seen)
        return;
    // The home page takes the window's tabs over, shows the active one and passes drops on;
    // the other is put out of sight, as when the user has gone over to the active one.
    auto main = app.get_webview("main");
    if (!main || !main->navigate("/home"))
        return;
    if (!e2e::wait_until(stop, 60s, [&] {
            return e2e::page_value(app, "main", "location.pathname") == "/home" && seen->is_visible().value_or(false)
                && received(app, seen_id) == 0;
        })) {
        say("the home page did not take the tabs over");
        return;
    }
    (void)behind->hide();
    manager->set_focused_tab_id(seen_id);
    say("tabs ready");

    for (int drop = 1; drop <= drops; ++drop) {
        // The page may still be loading again: the home page can make the tab's web view
        // anew once it has the tab in its bar, and the new one's drop zone comes with its load.
        std::optional<std::pair<int, int>> point;
        e2e::wait_until(stop, 60s, [&] {
            point = drop_point(app, *seen);
            return point.has_value();
        });
        if (!point) {
            say("no drop zone");
            return;
        }
        auto focused = manager->focused_tab_id();
        say(fmt::format("drop {} at {} {} focused {}", drop, point->first, point->second, focused ? *focused : "none"));
        bool const arrived = e2e::wait_until(stop, 60s, [&] { return received(app, seen_id) + received(app, behind_id) >= drop; });
        say(fmt::format("received {}: {} (seen {}, behind {})", drop, arrived ? "yes" : "no", received(app, seen_id),
            received(app, behind_id)));
        if (!arrived)
            return;
    }

    // The page behind asks for windows of its own and for the main window to close.
    (void)behind->eval("rigOpenWindows(2, '/login'); rigBridge('close_window', { windowId: 'main' });");
    if (!e2e::pause(stop, 5s))
        return;
    std::vector<std::string> labels;
    for (auto const& each : app.windows())
        labels.push_back(each.label());
    say(fmt::format("windows {}", fmt::join(labels, " ")));
}

} // namespace

int main()
{
    return e2e::run_program_with("bridge driver", { [](runtime::App const& app, std::stop_token const& stop) { drive(app, stop); } });
}
