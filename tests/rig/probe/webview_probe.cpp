// Loads addresses one after the other in a real web view of the program's GTK backend (the
// engine and its settings as the program has them) and prints, per address, one JSON line
// of what the loaded document shows: its address, title and the start of its text. A load
// that fails shows the engine's error page, whose text names the failure.
//
//   velk_rig_probe [--hold SECONDS] [--shot FILE] URL...
//
// With --hold, the last page stays that long (for a test to act on it); with --shot, the
// screen is then saved as FILE. Exits 0 when every address reported, 1 otherwise.

#include "runtime/builder.hpp"
#include "runtime/plugin.hpp"
#include "runtime/system.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Every document of the probe reports itself once it has loaded.
class ReportPlugin final : public runtime::Plugin {
public:
    std::string_view name() const override { return "probe"; }
    std::string page_script() const override
    {
        return R"js((function () {
  function report() {
    const text = document.body ? document.body.innerText : '';
    window.__VELK__.invoke('report', { url: location.href, title: document.title, text: text.slice(0, 300) });
  }
  if (document.readyState === 'complete') report(); else window.addEventListener('load', report, { once: true });
})();)js";
    }
    bool handle(runtime::App const&, std::string_view, runtime::Invoke&) override { return false; }
};

struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<runtime::Json> seen;
    bool ready { false };
};

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> shot;
    int hold_seconds = 0;
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--shot" && i + 1 < argc)
            shot = argv[++i];
        else if (argument == "--hold" && i + 1 < argc)
            hold_seconds = std::atoi(argv[++i]);
        else
            urls.push_back(argument);
    }
    if (urls.empty()) {
        std::cerr << "usage: velk_rig_probe [--hold SECONDS] [--shot FILE] URL...\n";
        return 2;
    }

    auto root = std::filesystem::temp_directory_path() / ("velk-rig-probe-" + std::to_string(::getpid()));
    Reports reports;

    runtime::Context context;
    context.identifier = "nl.velk.qv.probe";
    context.product_name = "VELK QV probe";
    context.version = "0.5.1";
    runtime::WindowDef main;
    main.label = "main";
    main.url = urls.front();
    main.title = "VELK QV probe";
    main.width = 1200;
    main.height = 800;
    context.windows.push_back(main);
    context.assets = [](std::string const&) {
        return runtime::AssetResponse { .status = 404, .content_type = "text/plain", .headers = {}, .body = "" };
    };

    auto backend = runtime::make_default_backend();
    backend->set_data_folders(root / "data", root / "cache");
    runtime::Builder builder;
    builder.backend(std::move(backend))
        .system(std::make_shared<runtime::RecordingSystem>(root))
        .plugin(std::make_unique<ReportPlugin>())
        .setup([&reports](runtime::App const&) -> runtime::Result<> {
            std::lock_guard lock(reports.mutex);
            reports.ready = true;
            reports.changed.notify_all();
            return {};
        })
        .invoke_handler([&reports](runtime::App const&, runtime::Invoke& call) {
            if (call.command != "report")
                return false;
            {
                std::lock_guard lock(reports.mutex);
                reports.seen.push_back(call.json() ? *call.json() : runtime::Json());
                reports.changed.notify_all();
            }
            call.responder.resolve(nullptr);
            return true;
        });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::cerr << "velk_rig_probe: " << app.error() << "\n";
        return 1;
    }

    int code = 0;
    std::thread driver([&] {
        std::unique_lock lock(reports.mutex);
        reports.changed.wait_for(lock, 30s, [&] { return reports.ready; });
        for (std::size_t i = 0; i < urls.size(); ++i) {
            if (i > 0) {
                lock.unlock();
                auto view = app->get_webview("main");
                if (!view || !view->navigate(urls[i]))
                    std::cerr << "velk_rig_probe: could not navigate to " << urls[i] << "\n";
                lock.lock();
            }
            auto reported = reports.changed.wait_for(lock, 30s, [&] { return reports.seen.size() > i; });
            runtime::Json line = reported ? reports.seen[i] : runtime::Json { { "error", "no page reported" } };
            line["requested"] = urls[i];
            std::cout << line.dump() << std::endl;
            if (!reported) {
                code = 1;
                break;
            }
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::seconds(hold_seconds));
        if (shot) {
            std::this_thread::sleep_for(1s); // let the last page paint
            if (std::system(("import -window root '" + *shot + "'").c_str()) != 0)
                std::cerr << "velk_rig_probe: no screenshot\n";
        }
        app->exit(code);
    });
    int loop = runtime::run(*app);
    driver.join();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return code != 0 ? code : loop;
}
