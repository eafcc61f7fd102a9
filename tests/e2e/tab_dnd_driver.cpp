// The real program's assembly, taken to its home page as a sign-in would take it: once the
// main window shows its page, that page goes to "/home", which opens the first tab at the
// settings' last address itself. Then the tabs named on the command line are opened in
// the main window, each made active in turn, through the window manager's open_tab as the command does;
// the home page's tab bar shows them and its web-view container makes their web views when
// they become active. Everything else (the drags and drops, the detached windows) is the
// program as it ships.
//
// What a test cannot ask xdotool is written to STATE_FILE every 300 ms, as one JSON
// object: each window's place and size on the screen, its web views (and their zoom, and the
// text field of their page), and what its page shows (the tabs of its tab bars and the grip of its title bar, in client pixels, and the
// text selected in it).
//
//   velk_tab_dnd_driver STATE_FILE URL...

#include "driver.hpp"

#include "window_manager/window_manager.hpp"


#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Polls `ready` every 200 ms until it holds or the program ends.
template<typename Ready>
bool wait_until(std::stop_token const& stop, Ready ready)
{
    while (!stop.stop_requested()) {
        if (ready())
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

// What a page of the program shows of its tabs and its title bar's grip.
constexpr char const page_probe[] = R"JS((() => {
  const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; };
  const tabs = [...document.querySelectorAll('.tab[data-tab-id]')].map((el) => Object.assign(box(el), {
    id: el.dataset.tabId, title: el.title, active: el.classList.contains('active'),
    warned: el.classList.contains('detach-warning'), right: !!el.closest('.tabs-half.right') }));
  const grip = document.querySelector('.titlebar-logo.draggable');
  return { path: location.pathname, tabs, grip: grip ? box(grip) : null, bars: document.querySelectorAll('.tabs-wrapper').length,
           dragging: document.body.classList.contains('is-dragging'), selected: String(getSelection()) };
})())JS";

// The text field of a tab's page, when it has one: what it holds and its centre in the page.
constexpr char const field_probe[] = R"JS((() => {
  const field = document.getElementById('note');
  if (!field) return null;
  const r = field.getBoundingClientRect();
  return { value: field.value, focused: document.activeElement === field, x: r.left + r.width / 2,
           y: r.top + r.height / 2, scale: devicePixelRatio };
})())JS";

runtime::Json window_state(runtime::Window const& window)
{
    runtime::Json out { { "label", window.label() } };
    if (auto position = window.inner_position()) {
        out["x"] = position->x;
        out["y"] = position->y;
    }
    if (auto size = window.inner_size()) {
        out["width"] = size->width;
        out["height"] = size->height;
    }
    auto visible = window.is_visible();
    out["visible"] = visible && *visible;
    out["webviews"] = runtime::Json::array();
    for (auto const& label : window.webview_labels()) {
        auto webview = window.app().get_webview(label);
        if (!webview)
            continue;
        auto shown = webview->is_visible();
        auto url = webview->url();
        runtime::Json view { { "label", label }, { "visible", shown && *shown }, { "url", url ? *url : "" } };
        if (auto zoom = webview->zoom())
            view["zoom"] = *zoom;
        if (auto at = webview->position(); at && label != window.label()) {
            view["x"] = at->x;
            view["y"] = at->y;
        }
        if (auto size = webview->size(); size && label != window.label()) {
            view["width"] = size->width;
            view["height"] = size->height;
        }
        if (label != window.label()) {
            if (auto field = webview->eval_for_result(field_probe); field && field->is_object())
                view["field"] = *field;
        }
        out["webviews"].push_back(std::move(view));
    }
    if (auto main = window.app().get_webview(window.label())) {
        if (auto page = main->eval_for_result(page_probe))
            out["page"] = *page;
    }
    return out;
}

void write_state(runtime::App const& app, std::filesystem::path const& path)
{
    runtime::Json windows = runtime::Json::array();
    for (auto const& window : app.windows())
        windows.push_back(window_state(window));
    auto partial = path;
    partial += ".part";
    {
        std::ofstream out(partial);
        out << runtime::Json { { "windows", windows } }.dump() << '\n';
    }
    std::error_code ignored;
    std::filesystem::rename(partial, path, ignored);
}

void drive(runtime::App const& app, std::vector<std::string> const& urls, std::stop_token const& stop)
{
    // The welcome page, loaded: a sign-in would leave it for the home page the same way.
    auto const welcome_shown = [&] {
        auto main = app.get_webview("main");
        auto path = main ? main->eval_for_result("location.pathname") : runtime::Result<runtime::Json>(runtime::Json());
        return path && *path == "/welcome";
    };
    if (!wait_until(stop, welcome_shown))
        return;
    auto main = app.get_webview("main");
    if (!main || !main->eval("location.replace('/home')")) {
        fmt::print(stderr, "tab dnd driver: the main page could not go home\n");
        return;
    }
    auto manager = app.state<velk::WindowManager>();
    if (!manager)
        return;
    auto const home_tab_opened = [&] {
        auto layout = manager->get_window_layout("main");
        return layout && !layout->tabs.empty();
    };
    if (!wait_until(stop, home_tab_opened))
        return;
    int n = 0;
    for (auto const& url : urls) {
        velk::TabConfig tab;
        tab.id = fmt::format("tab_dnd_{}", ++n);
        tab.title = "New tab";
        tab.url = url;
        tab.current_url = url;
        // As the tab bar's new-tab button opens them: each one the active tab.
        tab.active = true;
        tab.window_id = "main";
        tab.is_right_pane = false;
        auto opened = manager->open_tab("main", tab);
        if (opened)
            fmt::print(stderr, "tab dnd driver: opened {}\n", tab.id);
        else
            fmt::print(stderr, "tab dnd driver: open_tab {} failed: {}\n", tab.id, opened.error());
    }
}

void report(runtime::App const& app, std::filesystem::path const& path, std::stop_token const& stop)
{
    while (!stop.stop_requested()) {
        write_state(app, path);
        std::this_thread::sleep_for(300ms);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fmt::print(stderr, "usage: {} STATE_FILE URL...\n", argv[0]);
        return 2;
    }
    std::filesystem::path const state_file = argv[1];
    std::vector<std::string> const urls(argv + 2, argv + argc);
    return e2e::run_program_with("tab dnd driver",
        { [urls](runtime::App const& app, std::stop_token const& stop) { drive(app, urls, stop); },
            [state_file](runtime::App const& app, std::stop_token const& stop) { report(app, state_file, stop); } });
}
