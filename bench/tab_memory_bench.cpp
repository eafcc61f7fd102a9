// Measures tab web views in real windows: the memory of the whole process tree (PSS, the
// engine's web and network processes included) with 1, 5 and 10 tabs of a small hosted
// page, and what is left after 50 opens and closes; and the time from create_tab_webview
// to the page's show_webview (the page has rendered and asked to be revealed).
//
// The page comes from a local HTTPS server whose certificate only this engine trusts.
//
//   velk_tab_bench [TREEMEM]   with the floor's treemem, also "tabs_N_distinct_kb V" for each
//                              count: the tree's distinct pages, which other programs on the
//                              machine do not change

#include "support/https_server.hpp"
#include "webview/tab_webview.hpp"

#include "runtime/builder.hpp"
#include "runtime/gtk_testing.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char hosted_page[] = R"(<!doctype html><html><head><title>Hosted</title></head>
<body style='margin:0;font:16px sans-serif'><h1>Small hosted page</h1><p>Some text, a list and a link.</p>
<ul><li>one</li><li>two</li><li>three</li></ul><a href='/page.html'>again</a></body></html>)";

// A file that cannot be opened gives an empty string, not an error. The readers of /proc below
// depend on this, because a process can end between being listed and being read.
std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process and its descendants.
std::vector<int> process_tree()
{
    // One snapshot of pid to parent pid for the whole machine, from which the descendants are
    // worked out afterwards.
    std::map<int, int> parent;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (!std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        auto stat = read_file(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // The process name stands in parentheses and may itself hold spaces or a ")", so the split
        // is made at the last ")". From "812 (Web Content) S 640 ..." what remains is "S 640 ...",
        // giving state S and parent 640.
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        fields >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    std::set<int> tree { getpid() };
    // Repeats until a pass adds nothing, since the map runs in pid order and a child can have a
    // lower pid than its parent. With 100 as the root, 90 under 120 and 120 under 100, the first
    // pass meets 90 too early and adds only 120; the second adds 90.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [pid, ppid] : parent)
            if (tree.contains(ppid) && tree.insert(pid).second)
                grew = true;
    }
    return { tree.begin(), tree.end() };
}

// PSS splits each shared page among the processes that map it, so the values can be summed over
// the tree without counting shared memory twice. A process that has ended meanwhile adds nothing.
double tree_pss_mb()
{
    double kb = 0;
    for (int pid : process_tree()) {
        std::istringstream rollup(read_file(fmt::format("/proc/{}/smaps_rollup", pid)));
        // The colon in the prefix matters: it keeps out the more detailed lines such as
        // "Pss_Anon:", which are parts of the same total.
        for (std::string line; std::getline(rollup, line);)
            if (line.starts_with("Pss:"))
                kb += std::stod(line.substr(4));
    }
    return kb / 1024.0;
}

// The tree's distinct pages as `treemem` counts them; nothing when it is not given or fails.
std::optional<long> tree_distinct_kb(std::string const& treemem)
{
    if (treemem.empty())
        return std::nullopt;
    // The quotes keep a path with spaces in one piece for the shell that popen starts.
    auto command = fmt::format("'{}' {}", treemem, getpid());
    auto* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    for (size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, read);
    // Output from a run that ended with an error is dropped, even if it holds a figure.
    if (pclose(pipe) != 0)
        return std::nullopt;
    auto at = out.find("tree_distinct_kb ");
    if (at == std::string::npos)
        return std::nullopt;
    // 17 is the length of "tree_distinct_kb " with its space; stol stops at the first character
    // after the number.
    return std::stol(out.substr(at + 17));
}

// Carries the moment each tab was shown from the invoke handler to the worker, keyed by webview
// label. Both sides touch the map only while holding the mutex.
struct Shown {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Clock::time_point> at;

    // Returns false on timeout. The condition is tested before sleeping, so a tab shown before the
    // call is still noticed.
    bool wait(std::string const& id, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return at.contains(id); });
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::string const treemem = argc > 1 ? argv[1] : "";
    auto root = std::filesystem::temp_directory_path() / fmt::format("velk-tab-bench-{}", getpid());
    std::filesystem::create_directories(root);
    testsupport::HttpsServer server(root);
    server.serve("/page.html", { .status = 200, .body = hosted_page, .headers = { { "Content-Type", "text/html" } } });
    auto const page_url = server.url("/page.html");

    runtime::Context context;
    context.identifier = "nl.velk.qv.bench";
    context.product_name = "VELK QV";
    context.version = "0.5.1";
    runtime::WindowDef main;
    main.label = "main";
    main.url = "/index.html";
    main.width = 1200;
    main.height = 800;
    context.windows.push_back(main);
    context.assets = [](std::string const&) {
        return runtime::AssetResponse { .status = 200, .content_type = "text/html", .headers = {},
            .body = "<!doctype html><body>main</body>" };
    };

    auto shown = std::make_shared<Shown>();
    auto backend = runtime::gtk::make_backend_trusting({ .host = "127.0.0.1", .pem = read_file(server.certificate()) });
    backend->set_data_folders(root / "data", root / "cache");
    runtime::Builder builder;
    builder.backend(std::move(backend))
        .system(std::make_shared<runtime::RecordingSystem>(root))
        .invoke_handler([shown](runtime::App const& app, runtime::Invoke& call) {
            if (call.command == "show_webview") {
                auto id = call.caller.webview_label;
                {
                    std::lock_guard lock(shown->mutex);
                    // Keeps the first time only: a page that asks again does not move its
                    // measurement. The time is taken before show() below, so that call is not part
                    // of the latency.
                    shown->at.try_emplace(id, Clock::now());
                }
                shown->changed.notify_all();
                if (auto webview = app.get_webview(id))
                    (void)webview->show();
            }
            // Every command gets a null reply, whatever its name, so no call from a page is left
            // waiting.
            call.responder.resolve(nullptr);
            return true;
        });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "the application was not built: %s\n", app.error().c_str());
        return 1;
    }

    int failures = 0;
    // Opening and waiting happen on a worker because the main thread must be free to run the event
    // loop, which starts only further down.
    auto started = app->start_worker([app = *app, shown, page_url, treemem, &failures](std::stop_token stop) {
        std::this_thread::sleep_for(2s);
        // Waits 30 × 100 ms, about 3 s, in slices so that a stop request is noticed within one of
        // them.
        auto settle = [&] { for (int i = 0; i < 30 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms); };
        int next = 0;
        std::vector<double> latencies;
        // Returns the id even when the tab failed: the fill loop below counts ids, so it still
        // ends, and the caller can still try to close the tab. A failed tab adds to failures and
        // leaves no latency.
        auto open = [&](bool measure) -> std::string {
            auto id = fmt::format("tab_bench_{}", next++);
            auto const t0 = Clock::now();
            auto created = velk::create_tab_webview(app, { "main", id, page_url, 0, 40, 1200, 760 });
            if (!created || !shown->wait(id, 20s)) {
                std::fprintf(stderr, "tab %s was not shown: %s\n", id.c_str(), created ? "no show_webview" : created.error().c_str());
                ++failures;
                return id;
            }
            if (measure) {
                std::lock_guard lock(shown->mutex);
                latencies.push_back(std::chrono::duration<double, std::milli>(shown->at[id] - t0).count());
            }
            return id;
        };
        settle();
        auto const base = tree_pss_mb();
        fmt::print("process tree PSS without tabs: {:.0f} MB\n", base);
        std::vector<std::string> open_ids;
        for (int count : { 1, 5, 10 }) {
            // The counts build on each other: 1 tab, then 4 more, then 5 more.
            while (static_cast<int>(open_ids.size()) < count)
                open_ids.push_back(open(true));
            settle();
            auto pss = tree_pss_mb();
            // With 300 MB as the base and 550 MB at 5 tabs, this prints +250 MB over none and 50
            // MB per tab.
            fmt::print("{:2} tabs: {:.0f} MB ({:+.0f} MB over none, {:.0f} MB per tab)\n", count, pss, pss - base,
                (pss - base) / count);
            if (auto distinct = tree_distinct_kb(treemem))
                fmt::print("tabs_{}_distinct_kb {}\n", count, *distinct);
            std::fflush(stdout);
        }
        for (auto const& id : open_ids)
            if (auto webview = app.get_webview(id))
                (void)webview->close();
        open_ids.clear();
        for (int i = 0; i < 50 && !stop.stop_requested(); ++i) {
            auto id = open(true);
            if (auto webview = app.get_webview(id))
                (void)webview->close();
        }
        settle();
        settle();
        auto const after = tree_pss_mb();
        fmt::print("after 50 opens and closes, no tab open: {:.0f} MB ({:+.0f} MB over none at the start)\n", after, after - base);
        std::sort(latencies.begin(), latencies.end());
        // With all 60 samples (10 kept open, 50 opened and closed) the median is index 30, the p90
        // index 54 and the maximum index 59.
        if (!latencies.empty())
            fmt::print("create_tab_webview to show_webview over {} tabs: median {:.0f} ms, p90 {:.0f} ms, max {:.0f} ms\n",
                latencies.size(), latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10], latencies.back());
        // Ends the event loop in main, and the value becomes the program's exit code: 1 if even
        // one tab was not shown.
        app.exit(failures == 0 ? 0 : 1);
    });
    if (!started) {
        std::fprintf(stderr, "no worker: %s\n", started.error().c_str());
        return 1;
    }
    int code = runtime::run(*app);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return code;
}
