// Measures, in a real web view: the time from process start to the main window's first page
// loaded, and the invoke round trip page → native → page.
//   velk_gtk_bench [PAYLOAD_BYTES [CALLS [WARM_UP]]]
// PAYLOAD_BYTES 0 (the default): the page calls "get_app_config" with no arguments and gets a
// settings object of about 250 bytes back; N > 0: it calls "echo" with a text of N bytes and
// gets a text of N bytes back. The calls go in sequence, each after the previous reply
// arrived. The native side notes when each call arrives; the gap between two arrivals is one
// full round trip (the reply to the page, the page's next call), measured on the native clock;
// the page's own clock gives the mean over the measured calls.

#include "runtime/builder.hpp"
#include "runtime/json.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the program's get_app_config answers for a new user, as a settings reply.
constexpr char settings_reply[] = R"({"appVersion":"0.5.1","openOnStartup":true,"startMaximized":true,"keepRunning":true,"theme":"system","zoomLevel":1.0,"notificationsEnabled":true,"environmentUrl":null,"lastOpenedUrl":null,"language":"nl","updateReminderDismissedAt":null})";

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
  const invoke = window.__VELK__.invoke;
  await invoke('loaded', {});
  const size = @SIZE@, warmUp = @WARM@, calls = @CALLS@;
  const args = size > 0 ? { text: 'x'.repeat(size) } : {};
  const command = size > 0 ? 'echo' : 'get_app_config';
  for (let i = 0; i < warmUp; ++i) await invoke(command, args);
  const begin = performance.now();
  for (let i = 0; i < calls; ++i) await invoke(command, args);
  const end = performance.now();
  await invoke('done', { ms: end - begin });
});
</script></body>)";

void fill(std::string& text, std::string_view what, long value)
{
    text.replace(text.find(what), what.size(), std::to_string(value));
}

double percentile(std::vector<double> sorted, double p)
{
    auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    long const size = argc > 1 ? std::atol(argv[1]) : 0;
    long const measured_calls = argc > 2 ? std::atol(argv[2]) : 10'000;
    long const warm_up_calls = argc > 3 ? std::atol(argv[3]) : 500;
    auto const main_entered = Clock::now();
    auto const started_ago = seconds_since_boot() - process_start_since_boot();

    auto root = std::filesystem::temp_directory_path() / fmt::format("velk-gtk-bench-{}", getpid());
    std::filesystem::create_directories(root);

    std::string page = bench_page;
    fill(page, "@SIZE@", size);
    fill(page, "@WARM@", warm_up_calls);
    fill(page, "@CALLS@", measured_calls);
    auto const reply = size > 0 ? runtime::Json(std::string(static_cast<std::size_t>(size), 'x')) : *runtime::parse_json(settings_reply);
    double page_ms = 0;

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
    arrivals.reserve(static_cast<std::size_t>(warm_up_calls + measured_calls));
    std::optional<Clock::time_point> loaded;

    auto backend = runtime::make_default_backend();
    backend->set_data_folders(root / "data", root / "cache");
    runtime::Builder builder;
    builder.backend(std::move(backend))
        .system(std::make_shared<runtime::RecordingSystem>(root))
        .invoke_handler([&](runtime::App const& app, runtime::Invoke& call) {
            if (call.command == "get_app_config" || call.command == "echo") {
                arrivals.push_back(Clock::now());
                call.responder.resolve(reply);
                return true;
            }
            if (call.command == "loaded") {
                loaded = Clock::now();
                call.responder.resolve(nullptr);
                return true;
            }
            if (call.command == "done") {
                if (auto const* args = std::get_if<runtime::Json>(&call.payload); args && args->contains("ms"))
                    page_ms = (*args)["ms"].get<double>();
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
    if (code != 0 || !loaded || arrivals.size() < static_cast<std::size_t>(warm_up_calls + measured_calls) || measured_calls < 2) {
        std::fprintf(stderr, "the benchmark did not finish (exit code %d, %zu calls)\n", code, arrivals.size());
        return 1;
    }

    std::vector<double> round_trips;
    for (auto i = static_cast<std::size_t>(warm_up_calls); i + 1 < arrivals.size(); ++i)
        round_trips.push_back(std::chrono::duration<double, std::micro>(arrivals[i + 1] - arrivals[i]).count());
    std::sort(round_trips.begin(), round_trips.end());
    auto to_load = std::chrono::duration<double, std::milli>(*loaded - main_entered).count();
    // The floor's line, so that one reader takes both.
    fmt::print("ipc size {} calls {} native_gap_median_us {:.1f} native_gap_p99_us {:.1f} js_mean_us {:.1f}\n", size,
        round_trips.size(), percentile(round_trips, 0.5), percentile(round_trips, 0.99), page_ms * 1000.0 / static_cast<double>(measured_calls));
    fmt::print("first page loaded: {:.0f} ms after process start ({:.0f} ms after main)\n", started_ago * 1000 + to_load, to_load);
    return 0;
}
