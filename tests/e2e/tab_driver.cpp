// The real program's assembly with one addition for end-to-end tests: once the main window
// shows its page, the script in the file named by the first argument is evaluated there, as
// if the interface had sent its commands through the bridge; each later argument names a
// script for a web view, "LABEL=FILE", evaluated when that web view exists, in order, two
// seconds apart. Everything else is the program as it ships.

#include "lib/app_builder.hpp"
#include "lib/context_thread.hpp"

#include "runtime/backend.hpp"
#include "runtime/builder.hpp"
#include "runtime/log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string read_file(std::string const& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for the web view and evaluates the script there; false when the loop ended first.
bool evaluate_when_ready(runtime::App const& app, std::stop_token const& stop, std::string const& label,
    std::string const& script)
{
    while (!stop.stop_requested()) {
        if (auto webview = app.get_webview(label)) {
            auto url = webview->url();
            auto visible = webview->is_visible();
            if (url && !url->empty() && (label != "main" || (visible && *visible))) {
                // The window shows before its page has finished starting.
                for (int i = 0; i < 30 && !stop.stop_requested(); ++i)
                    std::this_thread::sleep_for(100ms);
                if (auto done = webview->eval(script); !done)
                    fmt::print(stderr, "tab driver: could not evaluate in {}: {}\n", label, done.error());
                else
                    fmt::print(stderr, "tab driver: evaluated in {} at {}\n", label, *url);
                return true;
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fmt::print(stderr, "usage: {} MAIN_SCRIPT [LABEL=SCRIPT...]\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> scripts { { "main", read_file(argv[1]) } };
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        auto equals = arg.find('=');
        if (equals == std::string::npos) {
            fmt::print(stderr, "not LABEL=FILE: {}\n", arg);
            return 2;
        }
        scripts.emplace_back(arg.substr(0, equals), read_file(arg.substr(equals + 1)));
    }

    runtime::log::hold_lines_until_target();
    runtime::Builder builder;
    builder.backend(runtime::make_default_backend());
    velk::configure_builder(builder);
    auto context = velk::build_context_on_own_thread();
    if (!context) {
        fmt::print(stderr, "failed to create the application context: {}\n", context.error().message);
        return 101;
    }
    auto app = builder.build(velk::to_runtime_context(*context));
    if (!app) {
        fmt::print(stderr, "error while running application: {}\n", app.error());
        return 1;
    }
    auto started = app->start_worker([app = *app, scripts](std::stop_token stop) {
        for (auto const& [label, script] : scripts) {
            if (!evaluate_when_ready(app, stop, label, script))
                return;
            for (int i = 0; i < 20 && !stop.stop_requested(); ++i)
                std::this_thread::sleep_for(100ms);
        }
    });
    if (!started)
        fmt::print(stderr, "tab driver: no worker: {}\n", started.error());
    return runtime::run(*app);
}
