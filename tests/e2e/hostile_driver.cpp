// The real program's assembly with a hostile page in a tab: once the main window shows its
// page, one tab at the rig's links page (an allowed host) receives the script named by the
// first argument, which calls the command bridge directly: first it opens 990 downloads and
// never finishes them, then a second tab is opened; then, with the main window at its home
// page, it reports titles of 100 KB, three rounds of them, while the driver reads the
// program's memory before and after; last it floods notifications and the system browser. The driver prints what each phase gave.
// With --storm, the hostile tab is kept behind a tab the user sees and runs all of its
// attacks at once for a minute; the driver prints the program's memory before, the storm's
// outcome, the focused tab and the windows after it, the memory once it has come back (or
// not, within a bound), and whether a tab opened after it loads.
// Everything else is the program as it ships.

#include "driver.hpp"

#include "webview/tab_injection.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double top = 48;

void say(std::string const& line)
{
    fmt::print(stderr, "hostile driver: {}\n", line);
}

// The program's resident memory in kB, from the kernel's record of this process.
long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

enum class Shown : bool {
    Behind,
    Active,
};

std::optional<runtime::Webview> open_tab(runtime::App const& app, std::string const& id, std::string const& url,
    Shown shown = Shown::Active)
{
    auto manager = app.state<velk::WindowManager>();
    auto window = app.get_window("main");
    auto size = window ? window->inner_size() : runtime::Result<runtime::PhysicalSize>(runtime::fail(std::string("no window")));
    if (!manager || !size)
        return std::nullopt;
    velk::TabConfig config;
    config.id = id;
    config.title = "New tab";
    config.url = url;
    config.active = shown == Shown::Active;
    config.window_id = "main";
    if (!manager->open_tab("main", config))
        return std::nullopt;
    velk::wait_and_inject_tab_script(app, id);
    auto height = static_cast<std::uint32_t>(size->height - top);
    if (auto created = velk::create_tab_webview(app, { "main", id, url, 0, top, size->width, height }); !created) {
        say("create_tab_webview failed: " + created.error());
        return std::nullopt;
    }
    return app.get_webview(id);
}

// Runs `phase` of the hostile script and waits for its outcome.
std::optional<runtime::Json> run_phase(runtime::App const& app, std::string const& tab, std::string const& call,
    std::string const& phase, std::stop_token const& stop, std::chrono::seconds limit)
{
    auto view = app.get_webview(tab);
    if (!view || !view->eval(call))
        return std::nullopt;
    std::optional<runtime::Json> outcome;
    e2e::wait_until(stop, limit, [&] {
        auto value = e2e::page_value(app, tab, fmt::format("window.__hostileResult && window.__hostileResult.{}", phase));
        if (value.is_object())
            outcome = value;
        return outcome.has_value();
    });
    say(fmt::format("{}: {}", phase, outcome ? outcome->dump() : "no outcome"));
    return outcome;
}

// The resident memory once two readings a second apart differ by at most 1%, or the last
// reading after `limit`.
long settled_resident_kb(std::stop_token const& stop, std::chrono::seconds limit)
{
    long last = resident_kb();
    long now = last;
    e2e::wait_until(stop, limit, [&] {
        if (!e2e::pause(stop, 1s))
            return true;
        last = std::exchange(now, resident_kb());
        return std::abs(now - last) * 100 <= last;
    });
    return now;
}

void drive(runtime::App const& app, std::string const& script, std::stop_token const& stop)
{
    if (!e2e::wait_for_main_page(app, stop))
        return;
    auto const tab = std::string("tab_hostile");
    // The hostile script calls the bridge the tab script puts into the page once it has loaded.
    if (!open_tab(app, tab, "https://app.velk.example/links") || !e2e::wait_until(stop, 60s, [&] {
            return e2e::page_value(app, tab, "typeof (window.__VELK__ && window.__VELK__.invoke)") == "function";
        }))
        return;
    auto view = app.get_webview(tab);
    if (!view || !view->eval(script))
        return;
    say("script in place");

    if (!run_phase(app, tab, "window.__hostileRun('downloads')", "downloads", stop, 120s))
        return;
    // A page opened after the flood still gets its tab.
    auto second = open_tab(app, "tab_after_flood", "https://app.velk.example/");
    bool second_ready = second && e2e::wait_until(stop, 30s, [&] {
        return e2e::page_value(app, "tab_after_flood", "document.readyState") == runtime::Json("complete");
    });
    say(fmt::format("second tab {}", second_ready ? "ready" : "not ready"));

    // The titles go to the home page's tab bar, where the user sees them.
    if (auto main = app.get_webview("main"); !main || !main->navigate("/home") || !e2e::wait_until(stop, 60s, [&] {
            return e2e::page_value(app, "main", "location.pathname") == "/home"
                && e2e::page_value(app, "main", "document.readyState") == runtime::Json("complete");
        }))
        return;
    // Titles: a first round lets the allocator and the engine settle, then the memory is read.
    auto titles = [&](int calls) {
        return run_phase(app, tab, fmt::format("window.__hostileRun('titles', '{}', {})", tab, calls), "titles", stop, 300s);
    };
    if (!titles(1000))
        return;
    auto const before = settled_resident_kb(stop, 30s);
    say(fmt::format("memory before titles {} kB", before));
    for (int round = 1; round <= 3; ++round) {
        if (!titles(1000))
            return;
        say(fmt::format("memory after title round {} {} kB", round, resident_kb()));
    }
    // Memory the titles held comes back once they are gone from every holder.
    long after = resident_kb();
    e2e::wait_until(stop, 30s, [&] {
        after = resident_kb();
        return after <= before + before / 10;
    });
    say(fmt::format("memory before {} kB after {} kB", before, after));

    (void)run_phase(app, tab, "window.__hostileRun('notifications')", "notifications", stop, 120s);
    (void)run_phase(app, tab, "window.__hostileRun('browser')", "browser", stop, 120s);
    say("done");
}

constexpr int warm_up_seconds = 3;

void storm(runtime::App const& app, std::string const& script, std::stop_token const& stop)
{
    if (!e2e::wait_for_main_page(app, stop))
        return;
    auto manager = app.state<velk::WindowManager>();
    auto const hostile = std::string("tab_hostile");
    auto const seen = std::string("tab_seen");
    if (!manager || !open_tab(app, hostile, "https://app.velk.example/links", Shown::Behind)
        || !open_tab(app, seen, "https://app.velk.example/", Shown::Active))
        return;
    auto const loaded = [&](std::string const& id) {
        return e2e::page_value(app, id, "document.readyState") == runtime::Json("complete");
    };
    // The home page takes the window's tabs over and shows the active one; the other is put
    // out of sight, as when the user has gone over to the active one.
    auto main = app.get_webview("main");
    if (!main || !main->navigate("/home"))
        return;
    if (!e2e::wait_until(stop, 90s, [&] {
            auto shown = app.get_webview(seen);
            return e2e::page_value(app, "main", "location.pathname") == "/home" && shown
                && shown->is_visible().value_or(false) && loaded(seen) && loaded(hostile);
        })) {
        say("the home page did not take the tabs over");
        return;
    }
    auto behind = app.get_webview(hostile);
    if (!behind || !behind->hide() || !behind->eval(script))
        return;
    manager->set_focused_tab_id(seen);
    say("script in place");

    // The storm's first seconds set up, once, what any page's first calls of each kind set up
    // (the same 14 MB after 3 s as after 60 s): a short storm first, so that what is read
    // after the long one is what the storm itself keeps.
    auto const at_start = settled_resident_kb(stop, 30s);
    auto const storm_for = [&](std::string const& phase, int seconds) {
        return run_phase(app, hostile, fmt::format("window.__hostileRun('{}', '{}', {})", phase, hostile, seconds), phase,
            stop, 300s);
    };
    if (!storm_for("warmUp", warm_up_seconds))
        return;
    auto const before = settled_resident_kb(stop, 30s);
    say(fmt::format("memory at the start {} kB, after a storm of {} s {} kB", at_start, warm_up_seconds, before));
    auto outcome = storm_for("storm", 60);
    if (!outcome)
        return;
    auto focused = manager->focused_tab_id();
    say(fmt::format("focused after the storm {}", focused ? *focused : "none"));
    std::vector<std::string> labels;
    for (auto const& each : app.windows())
        labels.push_back(each.label());
    say(fmt::format("windows after the storm {}", fmt::join(labels, " ")));

    // What the storm held is given back once its calls are answered and its titles replaced.
    long after = resident_kb();
    e2e::wait_until(stop, 120s, [&] {
        after = resident_kb();
        return after <= before + before / 10;
    });
    say(fmt::format("memory before {} kB after {} kB", before, after));

    // Opened as the user's new tab is: the home page, which shows the window's tabs, makes
    // its web view (one the driver made would be replaced under a script it runs).
    velk::TabConfig config;
    config.id = "tab_after_storm";
    config.title = "New tab";
    config.url = "https://app.velk.example/";
    config.active = true;
    config.window_id = "main";
    bool next_ready = manager->open_tab("main", config).has_value()
        && e2e::wait_until(stop, 90s, [&] { return loaded("tab_after_storm"); });
    say(fmt::format("tab after the storm {}", next_ready ? "ready" : "not ready"));
    say("done");
}

} // namespace

int main(int argc, char** argv)
{
    bool const storming = argc == 3 && std::string_view(argv[1]) == "--storm";
    if (argc != 2 && !storming) {
        fmt::print(stderr, "usage: {} [--storm] HOSTILE_SCRIPT\n", argv[0]);
        return 2;
    }
    auto const script = e2e::read_file(argv[argc - 1]);
    return e2e::run_program_with("hostile driver", { [script, storming](runtime::App const& app, std::stop_token const& stop) {
        if (storming)
            storm(app, script, stop);
        else
            drive(app, script, stop);
    } });
}
