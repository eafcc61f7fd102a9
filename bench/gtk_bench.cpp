// Measures, in a real web view: the time from process start to the main window's first page
// loaded, and the round trip of a small invoke page → native → page over 10,000 calls.
//
// The page calls "ping" in sequence, each call after the previous reply arrived. The native
// side notes when each call arrives; the gap between two arrivals is one full round trip
// (the reply to the page, the page's next call), measured on the native clock.

#include "runtime/builder.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int warm_up_calls = 500;
constexpr int measured_calls = 10'000;

// Seconds since boot at which this process started (/proc/self/stat, field 22).
double process_start_since_boot()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto after_name = text.rfind(')');
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) { }
    return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double seconds_since_boot()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

constexpr char bench_page[] = R"(<!doctype html><body><script>
window.addEventListener('load', async () => {
  await window.__VELK__.invoke('loaded', {});
  const total = @TOTAL@;
  for (let i = 0; i < total; ++i)
    await window.__VELK__.invoke('ping', { i, text: 'small payload' });
  await window.__VELK__.invoke('done', {});
});
</script></body>)";

double percentile(std::vector<double> sorted, double p)
{
    auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

int main()
{
    auto const main_entered = Clock::now();
    auto const started_ago = seconds_since_boot() - process_start_since_boot();

    auto root = std::filesystem::temp_directory_path() / fmt::format("velk-gtk-bench-{}", getpid());
    std::filesystem::create_directories(root);

    std::string page = bench_page;
    page.replace(page.find("@TOTAL@"), 7, std::to_string(warm_up_calls + measured_calls + 1));

    runtime::Context context;
    context.identifier = "nl.velk.qv.bench";
    context.product_name = "VELK QV";
    context.version = "0.5.1";
    runtime::WindowDef main;
    main.label = "main";
    main.url = "/bench.html";
    main.width = 800;
    main.height = 600;
    context.windows.push_back(main);
    context.assets = [page](std::string const&) {
        return runtime::AssetResponse { .status = 200, .content_type = "text/html", .headers = {}, .body = page };
    };

    std::vector<Clock::time_point> arrivals;
    arrivals.reserve(warm_up_calls + measured_calls + 1);
    std::optional<Clock::time_point> loaded;

    auto backend = runtime::make_default_backend();
    backend->set_data_folders(root / "data", root / "cache");
    runtime::Builder builder;
    builder.backend(std::move(backend))
        .system(std::make_shared<runtime::RecordingSystem>(root))
        .invoke_handler([&](runtime::App const& app, runtime::Invoke& call) {
            if (call.command == "ping") {
                arrivals.push_back(Clock::now());
                call.responder.resolve(nullptr);
                return true;
            }
            if (call.command == "loaded") {
                loaded = Clock::now();
                call.responder.resolve(nullptr);
                return true;
            }
            if (call.command == "done") {
                call.responder.resolve(nullptr);
                app.exit(0);
                return true;
            }
            return false;
        });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "the application was not built: %s\n", app.error().c_str());
        return 1;
    }
    int code = runtime::run(*app);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (code != 0 || !loaded || arrivals.size() < static_cast<std::size_t>(warm_up_calls + measured_calls + 1)) {
        std::fprintf(stderr, "the benchmark did not finish (exit code %d, %zu calls)\n", code, arrivals.size());
        return 1;
    }

    std::vector<double> round_trips;
    for (std::size_t i = warm_up_calls; i + 1 < arrivals.size(); ++i)
        round_trips.push_back(std::chrono::duration<double, std::micro>(arrivals[i + 1] - arrivals[i]).count());
    std::sort(round_trips.begin(), round_trips.end());
    auto to_load = std::chrono::duration<double, std::milli>(*loaded - main_entered).count();
    fmt::print("invoke round trip over {} calls: median {:.1f} us, p99 {:.1f} us, min {:.1f} us, max {:.1f} us\n",
        round_trips.size(), percentile(round_trips, 0.5), percentile(round_trips, 0.99), round_trips.front(), round_trips.back());
    fmt::print("first page loaded: {:.0f} ms after process start ({:.0f} ms after main)\n", started_ago * 1000 + to_load, to_load);
    return 0;
}
