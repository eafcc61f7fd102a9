// Measures downloads through the page-to-native byte path in a real web view: the page
// streams 10 MB and 100 MB in 64 KiB pieces through init/append/finalize, as the tab
// script does with a fetched body, and the program writes them into the download folder.
// Prints the throughput of each and the peak resident memory of the UI process and of the
// web process.

#include "commands/invoke_handler.hpp"

#include "runtime/builder.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char bench_page[] = R"(<!doctype html><body><script>
async function download(name, bytes) {
  const piece = new Uint8Array(65536);
  for (let i = 0; i < piece.length; ++i) piece[i] = i % 251;
  const started = performance.now();
  const id = await window.__VELK__.invoke('init_chunked_download', { filename: name });
  let sent = 0;
  while (sent < bytes) {
    const chunk = bytes - sent >= piece.length ? piece : piece.subarray(0, bytes - sent);
    await window.__VELK__.invoke('append_download_chunk', { downloadId: id, chunk });
    sent += chunk.length;
  }
  await window.__VELK__.invoke('finalize_chunked_download', { downloadId: id, filename: name, totalBytes: sent });
  return performance.now() - started;
}
window.addEventListener('load', async () => {
  const results = [];
  for (const mb of [10, 100]) results.push({ mb, ms: await download('bench-' + mb + '.bin', mb * 1048576) });
  await window.__VELK__.invoke('bench_done', { results });
});
</script></body>)";

// Peak resident set in kB of the web process: a child of this process.
std::optional<long> web_process_peak_kb()
{
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        long parent = -1;
        long peak = -1;
        bool web = false;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:"))
                web = line.find("WebKitWebProces") != std::string::npos;
            else if (line.starts_with("PPid:"))
                parent = std::stol(line.substr(5));
            else if (line.starts_with("VmHWM:"))
                peak = std::stol(line.substr(6));
        }
        if (web && parent == getpid() && peak >= 0)
            return peak;
    }
    return std::nullopt;
}

} // namespace

int main()
{
    auto root = std::filesystem::temp_directory_path() / fmt::format("velk-download-bench-{}", getpid());
    std::filesystem::create_directories(root);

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
    std::string page = bench_page;
    context.assets = [page](std::string const&) {
        return runtime::AssetResponse { .status = 200, .content_type = "text/html", .headers = {}, .body = page };
    };

    runtime::Json results;
    std::optional<long> web_peak;
    auto backend = runtime::make_default_backend();
    backend->set_data_folders(root / "data", root / "cache");
    runtime::Builder builder;
    builder.backend(std::move(backend))
        .system(std::make_shared<runtime::RecordingSystem>(root))
        .invoke_handler([&](runtime::App const& app, runtime::Invoke& call) {
            if (call.command == "bench_done") {
                results = call.json() ? (*call.json())["results"] : runtime::Json();
                web_peak = web_process_peak_kb();
                call.responder.resolve(nullptr);
                app.exit(0);
                return true;
            }
            return velk::invoke_handler(app, call);
        });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "the application was not built: %s\n", app.error().c_str());
        return 1;
    }
    int code = runtime::run(*app);
    auto downloads = root / "Downloads";
    std::vector<std::uintmax_t> sizes;
    std::error_code ignored;
    for (auto const* name : { "bench-10.bin", "bench-100.bin" })
        sizes.push_back(std::filesystem::file_size(downloads / name, ignored));
    std::filesystem::remove_all(root, ignored);
    if (code != 0 || !results.is_array() || results.size() != 2) {
        std::fprintf(stderr, "the benchmark did not finish (exit code %d)\n", code);
        return 1;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto mb = results[i]["mb"].get<double>();
        auto ms = results[i]["ms"].get<double>();
        fmt::print("{} MB in {:.0f} ms: {:.1f} MB/s (file {} bytes)\n", mb, ms, mb / (ms / 1000.0), sizes[i]);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    fmt::print("peak RSS: UI process {} MB, web process {}\n", usage.ru_maxrss / 1024,
        web_peak ? fmt::format("{} MB", *web_peak / 1024) : std::string("unknown"));
    return 0;
}
