// The real program's assembly, with the web interface's part in opening tabs played
// natively once the main window shows its page: two tabs side by side below the title bar
// (the left at the rig's changing titles, the right at its links), opened and given their
// web views through the same calls the commands make; then the dark theme to every tab and
// the zoom indicator to the active ones. The script in the file named by the first
// argument is evaluated in the right tab once its page is there; the zoom indicator follows
// once the script says it is done (window.rigLinksDone). Everything else is the program as
// it ships: the pages' own calls go through its command table.

#include "driver.hpp"

#include "webview/tab_fanout.hpp"
#include "webview/tab_injection.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"


#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

void note(char const* what, runtime::Result<> const& done)
{
    if (done)
        fmt::print(stderr, "tab driver: {}\n", what);
    else
        fmt::print(stderr, "tab driver: {} failed: {}\n", what, done.error());
}

void drive(runtime::App const& app, std::string const& links_script, std::stop_token const& stop)
{
    if (!e2e::wait_for_main_page(app, stop))
        return;
    auto manager = app.state<velk::WindowManager>();
    auto window = app.get_window("main");
    if (!manager || !window)
        return;
    auto size = window->inner_size();
    auto scale = window->scale_factor();
    if (!size || !scale)
        return;
    constexpr double top = 40;
    auto const half = size->width / 2;
    auto const height = static_cast<std::uint32_t>(size->height - top * *scale);
    struct Tab {
        char const* id;
        char const* url;
        double x;
        bool right;
    };
    Tab const tabs[] = {
        { "tab_e2e_titles", "https://app.velk.example/titles", 0, false },
        { "tab_e2e_links", "https://app.velk.example/links", half / *scale, true },
    };
    for (auto const& tab : tabs) {
        velk::TabConfig config;
        config.id = tab.id;
        config.title = "New tab";
        config.url = tab.url;
        config.active = true;
        config.window_id = "main";
        config.is_right_pane = tab.right;
        auto opened = manager->open_tab("main", config);
        note("open_tab", opened);
        if (opened)
            velk::wait_and_inject_tab_script(app, tab.id);
        note("create_tab_webview", velk::create_tab_webview(app, { "main", tab.id, tab.url, tab.x, top, half, height }));
    }
    // Not a tab id: refused before any web view is touched.
    note("create_tab_webview for main", velk::create_tab_webview(app, { "main", "main", tabs[0].url, 0, 0, 10, 10 }));
    // Each page loaded and holding the theme the tabs were opened with: a theme sent before
    // then would be the page's first, and a script evaluated before then would go with the
    // document it ran in.
    auto const state = "[location.href, document.readyState, window.velkApp?.dev?.services?.state?.colorScheme ?? null]";
    for (auto const& tab : tabs) {
        auto const loaded = runtime::Json::array({ tab.url, "complete", "light" });
        if (!e2e::wait_until(stop, 120s, [&] { return e2e::page_value(app, tab.id, state) == loaded; })) {
            fmt::print(stderr, "tab driver: the page of {} is not ready: {}\n", tab.id, e2e::page_value(app, tab.id, state).dump());
            return;
        }
    }
    note("dark theme", velk::change_webview_themes(app, *manager, "dark"));
    if (auto links = app.get_webview("tab_e2e_links"))
        note("links script", links->eval(links_script));
    if (!e2e::wait_until(stop, 120s, [&] { return e2e::page_value(app, "tab_e2e_links", "window.rigLinksDone === true") == true; })) {
        fmt::print(stderr, "tab driver: the links script did not finish\n");
        return;
    }
    note("zoom indicator", velk::show_zoom_indicator(app, *manager, 1.25));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fmt::print(stderr, "usage: {} LINKS_SCRIPT\n", argv[0]);
        return 2;
    }
    auto const links_script = e2e::read_file(argv[1]);
    return e2e::run_program_with("tab driver",
        { [links_script](runtime::App const& app, std::stop_token const& stop) { drive(app, links_script, stop); } });
}
