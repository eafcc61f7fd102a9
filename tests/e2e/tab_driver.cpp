// The real program's assembly, with the web interface's part in opening tabs played
// natively once the main window shows its page: two tabs side by side below the title bar
// (the left at the rig's changing titles, the right at its links), opened and given their
// web views through the same calls the commands make; then the dark theme to every tab and
// the zoom indicator to the active ones. The script in the file named by the first
// argument is evaluated in the right tab once its page is there, and gives the clicks that
// the driver then makes there one at a time; the zoom indicator follows once the script
// says it is done (window.rigLinksDone). The window title follows the tab whose title
// changed last and each new tab: the clicks wait for the file named by the second argument,
// which the test makes once it has seen the title that the left tab's page set. Everything
// else is the program as it ships: the pages' own calls go through its command table.

#include "driver.hpp"

#include "webview/tab_fanout.hpp"
#include "webview/tab_injection.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"


#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

void drive(runtime::App const& app, std::string const& links_script, std::filesystem::path const& title_seen,
    std::stop_token const& stop)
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
    auto links = app.get_webview("tab_e2e_links");
    if (!links)
        return;
    note("links script", links->eval(links_script));
    if (!e2e::wait_until(stop, 120s, [&] { return std::filesystem::exists(title_seen); })) {
        fmt::print(stderr, "tab driver: the test did not say it saw the title\n");
        return;
    }
    // The interface opens one tab at a time and refuses a second one while the first is on
    // its way, as it would a user's second click: each click that opens a tab goes once the
    // tab before it is open. (The welcome page is no home page: it makes no web views for
    // the tabs.)
    struct Click {
        char const* script;
        bool opens_tab;
    };
    Click const clicks[] = {
        { "rigLinks.click('blank')", true },
        { "rigLinks.click('outside')", false },
        { "rigLinks.click('look-alike')", false },
        { "rigLinks.click('plain-http')", false },
        { "rigLinks.click('subdomain', { ctrlKey: true })", true },
        { "rigLinks.click('outside-blank')", false },
        { "rigLinks.press('open-popup')", true },
    };
    for (auto const& click : clicks) {
        auto const before = manager->tab_ids(false);
        if (auto done = links->eval(click.script); !done) {
            fmt::print(stderr, "tab driver: {} failed: {}\n", click.script, done.error());
            return;
        }
        auto const opened = [&] {
            auto const now = manager->tab_ids(false);
            return std::any_of(now.begin(), now.end(),
                [&](std::string const& id) { return std::find(before.begin(), before.end(), id) == before.end(); });
        };
        if (click.opens_tab && !e2e::wait_until(stop, 120s, opened)) {
            fmt::print(stderr, "tab driver: {} opened no tab\n", click.script);
            return;
        }
    }
    note("links finished", links->eval("rigLinks.finish()"));
    if (!e2e::wait_until(stop, 120s, [&] { return e2e::page_value(app, "tab_e2e_links", "window.rigLinksDone === true") == true; })) {
        fmt::print(stderr, "tab driver: the links script did not finish\n");
        return;
    }
    note("zoom indicator", velk::show_zoom_indicator(app, *manager, 1.25));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fmt::print(stderr, "usage: {} LINKS_SCRIPT TITLE_SEEN_FILE\n", argv[0]);
        return 2;
    }
    auto const links_script = e2e::read_file(argv[1]);
    std::filesystem::path const title_seen = argv[2];
    return e2e::run_program_with("tab driver", { [links_script, title_seen](runtime::App const& app,
                                                     std::stop_token const& stop) { drive(app, links_script, title_seen, stop); } });
}
