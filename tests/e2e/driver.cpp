/*
 * Assembles the program, gives each driver step a worker and then runs the main loop on the
 * calling thread. Steps read pages through page_value and pace themselves with the waits, which
 * sleep in short slices and check the stop token between them.
 */
#include "driver.hpp"

#include "lib/app_builder.hpp"
#include "lib/context_thread.hpp"

#include "runtime/backend.hpp"
#include "runtime/builder.hpp"
#include "runtime/log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

using namespace std::chrono_literals;

int run_program_with(char const* driver_name, std::vector<DriverStep> steps)
{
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
    for (auto& step : steps) {
        // The worker owns its step and a copy of the App, so it refers to no local of this
        // function.
        auto started = app->start_worker([app = *app, step = std::move(step)](std::stop_token stop) { step(app, stop); });
        // A worker that fails to start is only reported: the program still runs, without that
        // step.
        if (!started)
            fmt::print(stderr, "{}: no worker: {}\n", driver_name, started.error());
    }
    return runtime::run(*app);
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    // An unopened file inserts no characters, so the text stays empty.
    text << in.rdbuf();
    return text.str();
}

bool pause(std::stop_token const& stop, std::chrono::milliseconds how_long)
{
    // Whole slices are slept: 250 ms takes three, about 300 ms.
    for (auto waited = 0ms; waited < how_long && !stop.stop_requested(); waited += 100ms)
        std::this_thread::sleep_for(100ms);
    return !stop.stop_requested();
}

bool wait_for_main_page(runtime::App const& app, std::stop_token const& stop)
{
    while (!stop.stop_requested()) {
        auto main = app.get_webview("main");
        auto visible = main ? main->is_visible() : runtime::Result<bool>(false);
        if (visible && *visible)
            break;
        std::this_thread::sleep_for(200ms);
    }
    // After a stop this returns false without sleeping, so both ways out of the loop end here.
    return pause(stop, 3s);
}

bool wait_until(std::stop_token const& stop, std::chrono::milliseconds limit, std::function<bool()> const& condition)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!stop.stop_requested()) {
        if (condition())
            return true;
        // Checked after the condition, so even a zero limit gives it one try; a slow condition can
        // overrun the limit.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

runtime::Json page_value(runtime::App const& app, std::string const& label, std::string const& script)
{
    auto webview = app.get_webview(label);
    if (!webview)
        return nullptr;
    // A script whose own value is null looks the same to the caller as a failed one.
    auto value = webview->eval_for_result(script);
    return value ? *value : runtime::Json(nullptr);
}

} // namespace e2e
