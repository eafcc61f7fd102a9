// Measures downloads through the page-to-native byte path in a real web view: the tab
// script's own download code streams 10 MB and 100 MB bodies (fetched from a stream that
// hands out 64 KiB pieces, as the network does) through init/append/finalize, and the
// program writes them into the download folder. Prints the throughput of each and the
// peak resident memory of the UI process and of the web process.

#include "commands/invoke_handler.hpp"
#include "webview/tab_script.hpp"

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

// The page answers the tab script's fetch with a generated body, so that neither side holds
// the whole file, and starts each download with a click on a download link.
constexpr char bench_page[] = R"(<!doctype html><body><script>
const PIECE = 65536;
window.fetch = async function (address) {
  const bytes = Number(new URL(address).searchParams.get('bytes'));
  const piece = new Uint8Array(PIECE);
  for (let i = 0; i < piece.length; ++i) piece[i] = i % 251;
  let sent = 0;
  const body = new ReadableStream({
    pull(controller) {
      if (sent >= bytes) { controller.close(); return; }
      const size = Math.min(PIECE, bytes - sent);
      controller.enqueue(piece.slice(0, size));
      sent += size;
    }
  }, { highWaterMark: 4 });
  return new Response(body, { status: 200, headers: { 'Content-Disposition': 'attachment; filename="bench-' + bytes + '.bin"' } });
};
function download(mb) {
  return new Promise(async (resolve, reject) => {
    const started = performance.now();
    const stop = await window.__VELK__.listen('download_completed', (event) => {
      stop();
      resolve(performance.now() - started);
    });
    const link = document.createElement('a');
    link.href = 'https://bench.invalid/file?bytes=' + mb * 1048576;
    link.setAttribute('download', '');
    link.textContent = 'file';
    document.body.appendChild(link);
    link.click();
  });
}
window.runBench = async () => {
  const results = [];
  for (const mb of [10, 100]) {
    results.push({ mb, ms: await download(mb) });
    await window.__VELK__.invoke('bench_mark', {});
  }
  await window.__VELK__.invoke('bench_done', { results });
};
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
    auto tab_script = velk::fill_tab_script("tab_bench", "light");
    if (!tab_script) {
        std::fprintf(stderr, "the tab script was not filled: %s\n", tab_script.error().c_str());
        return 1;
    }
    std::string page = std::string(bench_page) + "<script>" + *tab_script
        + "</script><script>window.addEventListener('load', () => window.runBench());</script>";
    context.assets = [page](std::string const&) {
        return runtime::AssetResponse { .status = 200, .content_type = "text/html", .headers = {}, .body = page };
    };

    runtime::Json results;
    // Peak memory after each download: what does not grow with the file's size stays level.
    std::vector<std::pair<long, std::optional<long>>> peaks;
    auto backend = runtime::make_default_backend();
    backend->set_data_folders(root / "data", root / "cache");
    runtime::Builder builder;
    builder.backend(std::move(backend))
        .system(std::make_shared<runtime::RecordingSystem>(root))
        .invoke_handler([&](runtime::App const& app, runtime::Invoke& call) {
            if (call.command == "bench_mark") {
                rusage usage {};
                getrusage(RUSAGE_SELF, &usage);
                peaks.emplace_back(usage.ru_maxrss, web_process_peak_kb());
                call.responder.resolve(nullptr);
                return true;
            }
            if (call.command == "bench_done") {
                results = call.json() ? (*call.json())["results"] : runtime::Json();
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
    for (auto const* name : { "bench-10485760.bin", "bench-104857600.bin" })
        sizes.push_back(std::filesystem::file_size(downloads / name, ignored));
    std::filesystem::remove_all(root, ignored);
    if (code != 0 || !results.is_array() || results.size() != 2 || peaks.size() != 2) {
        std::fprintf(stderr, "the benchmark did not finish (exit code %d)\n", code);
        return 1;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto mb = results[i]["mb"].get<double>();
        auto ms = results[i]["ms"].get<double>();
        auto const& [ui_peak, web_peak] = peaks[i];
        fmt::print("{} MB in {:.0f} ms: {:.1f} MB/s (file {} bytes); peak RSS so far: UI process {} MB, web process {}\n",
            mb, ms, mb / (ms / 1000.0), sizes[i], ui_peak / 1024,
            web_peak ? fmt::format("{} MB", *web_peak / 1024) : std::string("unknown"));
    }
    return 0;
}
