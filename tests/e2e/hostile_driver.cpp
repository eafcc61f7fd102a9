// The real program's assembly with a hostile page in a tab: once the main window shows its
// page, one tab at the rig's links page (an allowed host) receives the script named by the
// first argument, which calls the command bridge directly: first it opens 990 downloads and
// never finishes them, then a second tab is opened; then, with the main window at its home
// page, it reports titles of 100 KB, three rounds of them, while the driver reads the
// program's memory before and after; last it floods notifications and the system browser. The driver prints what each phase gave.
// Everything else is the program as it ships.

#include "driver.hpp"

#include "webview/tab_injection.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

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

std::optional<runtime::Webview> open_tab(runtime::App const& app, std::string const& id, std::string const& url)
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
    config.active = true;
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

void drive(runtime::App const& app, std::string const& script, std::stop_token const& stop)
{
    if (!e2e::wait_for_main_page(app, stop))
        return;
    auto const tab = std::string("tab_hostile");
    if (!open_tab(app, tab, "https://app.velk.example/links") || !e2e::pause(stop, 4s))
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
    if (auto main = app.get_webview("main"); !main || !main->navigate("/home") || !e2e::pause(stop, 6s))
        return;
    // Titles: a first round lets the allocator and the engine settle, then the memory is read.
    auto titles = [&](int calls) {
        return run_phase(app, tab, fmt::format("window.__hostileRun('titles', '{}', {})", tab, calls), "titles", stop, 300s);
    };
    if (!titles(1000) || !e2e::pause(stop, 3s))
        return;
    auto const before = resident_kb();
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fmt::print(stderr, "usage: {} HOSTILE_SCRIPT\n", argv[0]);
        return 2;
    }
    auto const script = e2e::read_file(argv[1]);
    return e2e::run_program_with("hostile driver",
        { [script](runtime::App const& app, std::stop_token const& stop) { drive(app, script, stop); } });
}
