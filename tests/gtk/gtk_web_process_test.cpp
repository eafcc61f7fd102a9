// Which web views share a web process, in a real engine: child web views that ask to share
// and whose pages are on one site share one; a view that does not ask (the sign-in view's
// kind), a page of another site and the program's own pages each keep a process of their
// own. Counted as the page processes this program starts.

#include "tab_pages.hpp"
#include "web_site.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace gtktest {
namespace {

TEST(GtkWebSite, IsTheSchemeAndRegistrableDomain)
{
    struct Case {
        char const* url;
        std::optional<std::string> site;
    };
    Case const cases[] = {
        { "https://mail.example.com/a?b#c", "https://example.com" },
        { "https://portal.example.com:8443/", "https://example.com" },
        { "HTTPS://Mail.Example.COM/", "https://example.com" },
        { "http://mail.example.com/", "http://example.com" },
        { "https://a.www.example.co.uk/x", "https://example.co.uk" },
        // Under no suffix the list knows, a name is a site of its own, as the engine takes it.
        { "https://app.velk.example/", "https://app.velk.example" },
        { "https://localhost:4443/x", "https://localhost" },
        { "https://127.0.0.1:4443/x", "https://127.0.0.1" },
        { "app://localhost/index.html", "app://localhost" },
        { "about:blank", std::nullopt },
        { "data:text/html,<p>x</p>", std::nullopt },
        { "not an address", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(runtime::gtk::web_site(c.url), c.site) << c.url;
}

// The page processes this process has started and that still run.
std::set<pid_t> page_processes()
{
    std::set<pid_t> found;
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
        if (parent == ::getpid() && state != 'Z' && line.substr(open + 1, close - open - 1) == "WebKitWebProces")
            found.insert(std::stoi(line.substr(0, open)));
    }
    return found;
}

std::size_t started_since(std::set<pid_t> const& before)
{
    std::size_t count = 0;
    for (auto pid : page_processes())
        count += before.contains(pid) ? 0 : 1;
    return count;
}

constexpr char loaded_page[] = "<!doctype html><title>{}</title><script>addEventListener('load', () => "
                               "window.__VELK__.invoke('report', {{ kind: 'process-page-loaded' }}));</script>";

bool wait_loaded(std::string const& label)
{
    return Session::get()
        .wait_report([&](Report const& r) {
            return r.webview == label && r.payload.is_object() && r.payload.value("kind", "") == "process-page-loaded";
        })
        .has_value();
}

TEST(GtkWebProcess, ViewsOfOneSiteThatAskShareOneAndOthersKeepTheirOwn)
{
    auto& session = Session::get();
    auto const& app = session.app();
    for (auto const* name : { "a", "b", "sign-in" })
        session.add_https_file(std::string("/process/") + name + ".html", fmt::format(loaded_page, name));
    session.add_page("/process/own.html", fmt::format(loaded_page, "own"));
    auto const origin = session.https_origin();

    struct Case {
        char const* label;
        std::string url;
        bool share;
        std::size_t new_processes;
    };
    Case const cases[] = {
        { "process_a", origin + "/process/a.html", true, 1 },
        // A second view of the site that asks: the first one's process.
        { "process_b", origin + "/process/b.html", true, 0 },
        // The sign-in view's kind, on that same site, does not ask to share.
        { "process_sign_in", origin + "/process/sign-in.html", false, 1 },
        // A page of the program's own origin asks to share, but is on no sharing view's site.
        { "process_own", "app://localhost/process/own.html", true, 1 },
    };
    for (auto const& c : cases) {
        auto const before = page_processes();
        runtime::ChildWebviewDef def;
        def.label = c.label;
        def.url = c.url;
        def.position = { 420, 40 };
        def.size = { 400, 300 };
        def.share_site_process = c.share;
        auto made = app.add_child_webview("main", std::move(def));
        ASSERT_TRUE(made) << made.error();
        ASSERT_TRUE(wait_loaded(c.label)) << c.label;
        EXPECT_EQ(started_since(before), c.new_processes) << c.label;
    }
    // The shared process serves both views: each still answers.
    for (auto const* label : { "process_a", "process_b" }) {
        auto webview = app.get_webview(label);
        ASSERT_TRUE(webview);
        auto answer = ask_page(*webview, "title", "report({ title: document.title });");
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->payload.value("title", ""), label == std::string("process_a") ? "a" : "b");
    }
    for (auto const& c : cases) {
        if (auto webview = app.get_webview(c.label)) {
            EXPECT_TRUE(webview->close());
        }
    }
}

} // namespace
} // namespace gtktest
