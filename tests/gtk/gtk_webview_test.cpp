// Child web views in a real window: placed where asked, hidden until shown, their
// navigation callback obeyed; and a look at the screen.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <memory>
#include <mutex>

namespace gtktest {
namespace {

bool has_kind(Report const& report, std::string const& kind)
{
    return report.payload.is_object() && report.payload.value("kind", "") == kind;
}

struct SeenNavigations {
    std::mutex mutex;
    std::vector<std::string> urls;

    bool contains(std::string const& part)
    {
        std::lock_guard lock(mutex);
        return std::any_of(urls.begin(), urls.end(), [&](auto const& url) { return url.find(part) != std::string::npos; });
    }
};

TEST(GtkWebview, ChildWebviewShowsItsPageAtItsRectangleAndACancelledNavigationDoesNotHappen)
{
    auto& session = Session::get();
    session.add_page("/under.html", "<!doctype html><body style='margin:0;background:#204020'><h1 style='color:white'>main web view</h1></body>");
    session.add_page("/child.html", R"(<!doctype html><body style='margin:0;background:#c03030;color:white'><h2>child web view</h2><script>
        const size = () => window.__VELK__.invoke('report', { kind: 'size', width: innerWidth, height: innerHeight });
        addEventListener('resize', size);
        window.__VELK__.invoke('report', { kind: 'child', href: location.href }).then(size);
        </script></body>)");
    session.add_page("/forbidden.html", R"(<!doctype html><script>window.__VELK__.invoke('report', { kind: 'forbidden' });</script>)");
    session.add_page("/second.html", R"(<!doctype html><body style='margin:0;background:#d08020'><h2>second page</h2><script>
        window.__VELK__.invoke('report', { kind: 'second', href: location.href });
        </script></body>)");
    auto const& app = session.app();
    ASSERT_TRUE(app.get_webview("main")->navigate("/under.html"));

    auto seen = std::make_shared<SeenNavigations>();
    runtime::ChildWebviewDef def;
    def.label = "child";
    def.url = "app://localhost/child.html";
    def.position = runtime::LogicalPosition { 100, 120 };
    def.size = runtime::PhysicalSize { 400, 300 };
    def.visible = false;
    def.on_navigation = [seen](std::string const& url) {
        std::lock_guard lock(seen->mutex);
        seen->urls.push_back(url);
        return url.find("forbidden") != std::string::npos ? runtime::NavigationDecision::Cancel : runtime::NavigationDecision::Allow;
    };
    auto child = app.add_child_webview("main", def);
    ASSERT_TRUE(child) << child.error();

    auto loaded = session.wait_report([](Report const& r) { return has_kind(r, "child"); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->webview, "child");
    EXPECT_EQ(loaded->payload.value("href", ""), "app://localhost/child.html");
    EXPECT_TRUE(seen->contains("/child.html"));
    EXPECT_EQ(child->is_visible(), runtime::Result<bool>(false));
    EXPECT_EQ(child->position()->x, 100);
    EXPECT_EQ(child->position()->y, 120);
    ASSERT_TRUE(child->show());
    EXPECT_EQ(child->is_visible(), runtime::Result<bool>(true));
    // Once shown, the page is laid out at the size asked for (scale 1 under Xvfb).
    EXPECT_TRUE(session.wait_report([](Report const& r) {
        return has_kind(r, "size") && r.payload.value("width", 0) == 400 && r.payload.value("height", 0) == 300;
    }));

    ASSERT_TRUE(child->eval("location.href = '/forbidden.html';"));
    ASSERT_TRUE(session.wait_until([&] { return seen->contains("/forbidden.html"); }));
    ASSERT_TRUE(child->eval("location.href = '/second.html';"));
    auto second = session.wait_report([](Report const& r) { return has_kind(r, "second"); });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->webview, "child");
    EXPECT_EQ(child->url(), runtime::Result<std::string>("app://localhost/second.html"));
    // The engine tells a top-level navigation from a frame's only once its request has
    // started, so the origin may have been asked; the cancelled page never ran.
    EXPECT_FALSE(session.wait_report([](Report const& r) { return has_kind(r, "forbidden"); }, std::chrono::milliseconds(0)));

    // The screen as the user would see it: the main page with the child at (100, 120).
    auto const shot = shot_file("shot");
    std::filesystem::remove(shot);
    EXPECT_EQ(shell(screenshot_command(shot)), 0);
    EXPECT_TRUE(std::filesystem::exists(shot));

    ASSERT_TRUE(child->close());
    EXPECT_FALSE(app.get_webview("child"));
}

TEST(GtkWebview, RelativeAddressesAreOnTheAppLocalOrigin)
{
    auto& session = Session::get();
    session.add_page("/relative.html", R"(<!doctype html><script>
        window.__VELK__.invoke('report', { kind: 'relative', href: location.href, secure: window.isSecureContext });
        </script>)");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/relative.html?x=1"));
    auto report = session.wait_report([](Report const& r) { return has_kind(r, "relative"); });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->payload.value("href", ""), "app://localhost/relative.html?x=1");
    EXPECT_EQ(report->payload.value("secure", false), true);
    auto requests = session.asset_requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/relative.html?x=1"), requests.end());
}

// The environments of this process's children that the engine started as page processes.
std::vector<std::string> page_process_environments()
{
    std::vector<std::string> environments;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // PID (COMM) STATE PPID ...; COMM may hold spaces and parentheses.
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid() || line.substr(open + 1, close - open - 1) != "WebKitWebProces")
            continue;
        std::ifstream environ_file(entry.path() / "environ", std::ios::binary);
        std::string environment { std::istreambuf_iterator<char>(environ_file), std::istreambuf_iterator<char>() };
        // A process on its way out (the page process of a web view an earlier check
        // closed) has no memory left to read its environment from.
        if (!environment.empty())
            environments.push_back(std::move(environment));
    }
    return environments;
}

TEST(GtkWebview, PageProcessesKeepTheHeapsDefaultMmapThreshold)
{
    auto& session = Session::get();
    session.add_page("/process.html", "<!doctype html><script>window.__VELK__.invoke('report', { kind: 'process' });</script>");
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/process.html"));
    ASSERT_TRUE(session.wait_report([](Report const& r) { return has_kind(r, "process"); }));
    auto environments = page_process_environments();
    ASSERT_FALSE(environments.empty());
    for (auto const& environment : environments)
        EXPECT_NE(environment.find(std::string("GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072") + '\0'), std::string::npos);
}

} // namespace
} // namespace gtktest

namespace gtktest {
namespace {

TEST(GtkAssets, AnswerOfTheAppLocalOriginKeepsItsStatusTypeAndPolicy)
{
    auto& session = Session::get();
    // The policy admits scripts of the origin only: the inline script must not run, the
    // bridge (a user script) and the external script must.
    session.add_asset("/strict.html", runtime::AssetResponse { .status = 200, .content_type = "text/html",
        .headers = { { "Content-Security-Policy", "script-src 'self'; connect-src 'self'" } },
        .body = "<!doctype html><script>window.inlineRan = true;</script><script src='/strict.js'></script>" });
    session.add_asset("/strict.js", runtime::AssetResponse { .status = 200, .content_type = "text/javascript", .headers = {},
        .body = R"(fetch('/missing.txt').then(async (r) => window.__VELK__.invoke('report', {
            kind: 'strict', inlineRan: window.inlineRan === true, status: r.status,
            type: r.headers.get('content-type'), text: await r.text() }));)" });
    ASSERT_TRUE(session.app().get_webview("main")->navigate("/strict.html"));

    auto report = session.wait_report([](Report const& r) { return r.payload.is_object() && r.payload.value("kind", "") == "strict"; });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->payload.value("inlineRan", true), false);
    EXPECT_EQ(report->payload.value("status", 0), 404);
    EXPECT_EQ(report->payload.value("type", ""), "text/plain");
    EXPECT_EQ(report->payload.value("text", ""), "asset not found: /missing.txt");
}

} // namespace
} // namespace gtktest
