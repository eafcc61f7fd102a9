// Which web views share a web process, in a real engine: child web views that ask to share
// and whose pages are on one site share one; a view that does not ask (the sign-in view's
// kind), a page of another site and the program's own pages each keep a process of their
// own. Counted as the page processes this program starts. Tabs made at once each load their
// page, and a tab whose process ended comes back on its refresh.

#include "tab_pages.hpp"
#include "web_site.hpp"
#include "runtime/log.hpp"
#include "webview/tab_webview.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>
#include <sstream>
#include <signal.h>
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

// Tabs opened in one go, as a user opening several at once: each one's own page is asked for
// and loaded, whatever became of the tab whose process they would share.
TEST(GtkWebProcess, TabsOfOneSiteMadeInOneTurnEachLoadTheirOwnPage)
{
    auto& session = Session::get();
    auto const& app = session.app();
    enum class Lead {
        None,           // the first of the four has not started its first load when the next is made
        Loaded,         // a tab of the site showed its page before
        LoadedClosed,   // the same, closed in the turn the four are made
        ReplacedInTurn, // made before the four in the same turn, then closed and made again
        Refused,        // made before the four in the same turn; its navigation is refused
    };
    struct Case {
        char const* name;
        Lead lead;
        bool share_lead_process; // else each may have a process of its own
    };
    Case const cases[] = {
        { "tab_burst_cold", Lead::None, false },
        { "tab_burst_warm", Lead::Loaded, true },
        { "tab_burst_warm_closed", Lead::LoadedClosed, true },
        // The engine once left all four without a page: they had joined the process of a
        // view that was closed before its first page came.
        { "tab_burst_replaced", Lead::ReplacedInTurn, false },
        { "tab_burst_refused", Lead::Refused, false },
    };
    auto url = [&](std::string const& label) { return fmt::format("{}/process/{}.html", session.https_origin(), label); };
    auto path = [](std::string const& label) { return fmt::format("/process/{}.html", label); };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Labels of their own in each run of the test: a repeated run waits for its own loads.
        static int run = 0;
        auto const name = fmt::format("{}_{}", c.name, ++run);
        std::string const lead = name + "_lead";
        std::vector<std::string> labels;
        for (int i = 0; i < 4; ++i)
            labels.push_back(fmt::format("{}_{}", name, i));
        std::vector<std::size_t> asked;
        for (auto const& label : labels) {
            session.add_https_file(path(label), fmt::format(loaded_page, label));
            asked.push_back(session.https_requests(path(label)));
        }
        session.add_https_file(path(lead), fmt::format(loaded_page, lead));
        std::vector<std::string> errors;
        auto open = [&](std::string const& label, std::vector<std::string> allowed = {}) -> std::optional<runtime::Webview> {
            auto made = open_tab({ .id = label, .url = url(label), .position = { 0, 40 }, .size = { 400, 300 },
                                     .share_site_process = true, .allowed_prefixes = std::move(allowed) },
                std::make_shared<Navigations>());
            if (made)
                return *made;
            errors.push_back(made.error());
            return std::nullopt;
        };
        std::optional<runtime::Webview> lead_view;
        if (c.lead == Lead::Loaded || c.lead == Lead::LoadedClosed) {
            lead_view = open(lead);
            ASSERT_TRUE(lead_view) << errors.front();
            ASSERT_TRUE(wait_loaded(lead));
        }
        // All within one turn of the main loop: none of them has started a load when the
        // next is made.
        std::vector<runtime::Webview> views;
        auto const before = page_processes();
        auto ran = app.run_on_main([&] {
            if (c.lead == Lead::ReplacedInTurn || c.lead == Lead::Refused)
                lead_view = open(lead, c.lead == Lead::Refused ? std::vector<std::string> { "https://refused.invalid/" }
                                                               : std::vector<std::string> {});
            for (auto const& label : labels)
                if (auto made = open(label))
                    views.push_back(*made);
            if (c.lead == Lead::ReplacedInTurn && lead_view) {
                if (auto closed = lead_view->close(); !closed)
                    errors.push_back(closed.error());
                lead_view = open(lead);
            }
            if (c.lead == Lead::LoadedClosed && lead_view) {
                if (auto closed = lead_view->close(); !closed)
                    errors.push_back(closed.error());
                lead_view.reset();
            }
        });
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_TRUE(errors.empty()) << errors.front();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(wait_loaded(labels[i])) << labels[i];
            EXPECT_EQ(session.https_requests(path(labels[i])), asked[i] + 1) << labels[i] << " asked for its page once";
        }
        if (c.lead == Lead::ReplacedInTurn) {
            EXPECT_TRUE(wait_loaded(lead)) << "the lead made again";
        }
        if (c.share_lead_process) {
            EXPECT_EQ(started_since(before), 0u) << "the four in the process of the tab that showed its page";
        }
        if (lead_view)
            views.push_back(*lead_view);
        for (auto& view : views)
            EXPECT_TRUE(view.close());
    }
}

std::size_t loads_of(std::string const& label)
{
    std::size_t n = 0;
    for (auto const& r : Session::get().reports())
        n += r.webview == label && r.payload.is_object() && r.payload.value("kind", "") == "process-page-loaded";
    return n;
}

// Whether the log file holds a line with `text`.
bool logged(std::filesystem::path const& file, std::string const& text)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// When a tab's web process ends (a crash: killed here), the refresh brings the tab back,
// which a script could not: it has no process to run in. Every tab of a shared process goes
// with it, and each comes back on its own refresh.
TEST(GtkWebProcess, ATabWhoseWebProcessEndedComesBackOnRefreshOrBack)
{
    auto& session = Session::get();
    auto const& app = session.app();
    // The backend logs each web view whose process ended: the refresh waits for that, as
    // one sent before the engine knew would go to the process that is gone.
    auto const log_folder = session.root() / "process-log";
    ASSERT_TRUE(runtime::log::set_file_target({ .folder = log_folder, .file_stem = "gtk" }));
    auto const log_file = runtime::log::current_file();
    struct Case {
        char const* name;
        bool share;
        std::size_t tabs;
        // Back from a second page of the tab, or else a refresh.
        bool back;
    };
    Case const cases[] = { { "tab_ended_own", false, 1, false }, { "tab_ended_shared", true, 2, false },
        { "tab_ended_back", true, 2, true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Labels of their own in each run: the process killed is the one that served them.
        static int run = 0;
        auto const name = fmt::format("{}_{}", c.name, ++run);
        auto const before = page_processes();
        std::vector<std::string> labels;
        std::vector<runtime::Webview> views;
        for (std::size_t i = 0; i < c.tabs; ++i) {
            labels.push_back(fmt::format("{}_{}", name, i));
            session.add_https_file(fmt::format("/process/{}.html", labels.back()), fmt::format(loaded_page, labels.back()));
            auto made = open_tab({ .id = labels.back(),
                                     .url = fmt::format("{}/process/{}.html", session.https_origin(), labels.back()),
                                     .position = { 0, 40 }, .size = { 400, 300 }, .share_site_process = c.share },
                std::make_shared<Navigations>());
            ASSERT_TRUE(made) << made.error();
            ASSERT_TRUE(wait_loaded(labels.back()));
            views.push_back(*made);
        }
        if (c.back) {
            for (auto const& label : labels) {
                auto const loads = loads_of(label);
                session.add_https_file(fmt::format("/process/{}-next.html", label), fmt::format(loaded_page, label));
                ASSERT_TRUE(velk::navigate_webview_to(app, label, fmt::format("{}/process/{}-next.html", session.https_origin(), label)));
                ASSERT_TRUE(session.wait_until([&] { return loads_of(label) > loads; })) << label << " reached its second page";
            }
        }
        std::vector<pid_t> started;
        for (auto pid : page_processes())
            if (!before.contains(pid))
                started.push_back(pid);
        ASSERT_EQ(started.size(), 1u) << "the tabs' one process";
        ASSERT_EQ(::kill(started.front(), SIGKILL), 0);
        for (auto const& label : labels)
            EXPECT_TRUE(session.wait_until([&] { return logged(log_file, fmt::format("the web process of {} ended", label)); }, 20s))
                << label << " heard that its process ended";
        for (auto const& label : labels) {
            auto const loads = loads_of(label);
            auto refreshed = c.back ? velk::navigate_webview_direction(app, label, "back") : velk::refresh_webview(app, label);
            ASSERT_TRUE(refreshed) << refreshed.error();
            EXPECT_TRUE(session.wait_until([&] { return loads_of(label) > loads; })) << label << " came back";
        }
        for (auto& view : views)
            EXPECT_TRUE(view.close());
    }
    runtime::log::clear_target();
}

// A tab's page of its own colour that reports where a press lands and when it is seen.
constexpr char tab_page[] = "<!doctype html><title>{0}</title><body style='margin:0;background:#{1}'><p>{0}</p><script>"
                            "const say = (fields) => window.__VELK__.invoke('report', Object.assign({{ where: '{0}' }}, fields));"
                            "addEventListener('pointerdown', () => say({{ kind: 'tab-press' }}), true);"
                            "document.addEventListener('visibilitychange', () => say({{ kind: 'tab-seen', state: document.visibilityState }}));"
                            "addEventListener('load', () => say({{ kind: 'process-page-loaded' }}));</script></body>";

std::size_t presses()
{
    std::size_t n = 0;
    for (auto const& r : Session::get().reports())
        n += r.payload.is_object() && r.payload.value("kind", "") == "tab-press";
    return n;
}

// Whether the press after the first `before` presses landed in the page of `label`.
bool pressed_in(std::string const& label, std::size_t before)
{
    auto& session = Session::get();
    if (!session.wait_until([&] { return presses() > before; }))
        return false;
    auto reports = session.reports();
    for (auto r = reports.rbegin(); r != reports.rend(); ++r)
        if (r->payload.is_object() && r->payload.value("kind", "") == "tab-press")
            return r->webview == label && r->payload.value("where", "") == label;
    return false;
}

TEST(GtkWebProcess, TabsInOneProcessEachShowTheirOwnPageTakeTheirOwnPressesAndKnowWhetherTheyAreSeen)
{
    auto& session = Session::get();
    auto const& app = session.app();
    struct Tab {
        char const* label;
        char const* colour;
    };
    Tab const tabs[] = { { "tab_shared_a", "c03020" }, { "tab_shared_b", "20a040" }, { "tab_shared_c", "2040c0" } };
    for (auto const& tab : tabs)
        session.add_https_file(fmt::format("/process/{}.html", tab.label), fmt::format(tab_page, tab.label, tab.colour));
    auto window = app.get_window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->set_focus());
    auto origin = window->inner_position();
    ASSERT_TRUE(origin);
    // The pane where all three lie, as a window's tabs do: pressed in its middle, its colour
    // read away from the pointer, which a Wayland screenshot shows.
    int const x = origin->x + 200;
    int const y = origin->y + 40 + 150;
    auto const colour = [&] { return screen_colour(x - 100, y - 100); };

    // Opened as the interface opens a tab: made hidden, then the new one shown, the one
    // before hidden.
    std::vector<runtime::Webview> views;
    auto const before = page_processes();
    for (auto const& tab : tabs) {
        auto made = open_tab({ .id = tab.label, .url = fmt::format("{}/process/{}.html", session.https_origin(), tab.label),
                                 .position = { 0, 40 }, .size = { 400, 300 }, .share_site_process = true },
            std::make_shared<Navigations>());
        ASSERT_TRUE(made) << made.error();
        ASSERT_TRUE(wait_loaded(tab.label)) << tab.label;
        if (!views.empty()) {
            ASSERT_TRUE(views.back().hide());
        }
        ASSERT_TRUE(made->show());
        views.push_back(*made);
        EXPECT_TRUE(session.wait_until([&] { return colour() == tab.colour; })) << "opened " << tab.label;
    }
    EXPECT_EQ(started_since(before), 1u) << "the three tabs of one site";

    // Each switch: the chosen tab on the screen, the only one seen, and the one pressed.
    std::size_t const order[] = { 0, 1, 2, 0, 2, 1 };
    std::size_t shown = 2;
    for (auto next : order) {
        SCOPED_TRACE(fmt::format("from {} to {}", tabs[shown].label, tabs[next].label));
        ASSERT_TRUE(views[shown].hide());
        ASSERT_TRUE(views[next].show());
        shown = next;
        EXPECT_TRUE(session.wait_until([&] { return colour() == tabs[next].colour; }));
        for (std::size_t i = 0; i < views.size(); ++i) {
            auto const expected = i == next ? "visible" : "hidden";
            EXPECT_TRUE(session.wait_until([&] {
                auto seen = ask_page(views[i], "visibility", "report({ state: document.visibilityState });");
                return seen && seen->payload.value("state", "") == expected;
            })) << tabs[i].label << " is " << expected;
        }
        auto const pressed = presses();
        ASSERT_EQ(shell(fmt::format("{} mousemove {} {} click 1", input_tool(), x, y)), 0);
        EXPECT_TRUE(pressed_in(tabs[next].label, pressed));
    }
    for (auto& view : views)
        EXPECT_TRUE(view.close());
}

// A page that reports, once loaded, the viewport it was laid out in and whether it is seen.
constexpr char sized_page[] = "<!doctype html><title>{0}</title><body style='margin:0'><p>{0}</p><script>"
                              "addEventListener('load', () => window.__VELK__.invoke('report', {{ kind: 'process-page-loaded',"
                              " width: innerWidth, height: innerHeight, hidden: document.hidden }}));</script></body>";

TEST(GtkWebProcess, AHiddenTabIsLaidOutAtItsPlaceInAProcessOfItsOwnOrAShareOne)
{
    auto& session = Session::get();
    struct Case {
        char const* label;
        bool share;
    };
    // The shared one starts in its site's running process, where the engine makes its page
    // at once; the other in a process of its own that starts with its first load.
    Case const cases[] = { { "tab_hidden_own", false }, { "tab_hidden_shared", true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        std::string const base = std::string(c.label) + "_open";
        for (auto const& label : { base, std::string(c.label) })
            session.add_https_file(fmt::format("/process/{}.html", label), fmt::format(sized_page, label));
        auto url = [&](std::string const& label) { return fmt::format("{}/process/{}.html", session.https_origin(), label); };
        // A tab in front, of the same site.
        auto front = open_tab({ .id = base, .url = url(base), .position = { 0, 40 }, .size = { 400, 300 }, .visible = true,
                                  .share_site_process = c.share },
            std::make_shared<Navigations>());
        ASSERT_TRUE(front) << front.error();
        ASSERT_TRUE(wait_loaded(base));
        auto hidden = open_tab({ .id = c.label, .url = url(c.label), .position = { 0, 40 }, .size = { 400, 300 },
                                   .share_site_process = c.share },
            std::make_shared<Navigations>());
        ASSERT_TRUE(hidden) << hidden.error();
        auto loaded = session.wait_report([&](Report const& r) {
            return r.webview == c.label && r.payload.is_object() && r.payload.value("kind", "") == "process-page-loaded";
        });
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->payload.value("hidden", false));
        EXPECT_EQ(loaded->payload.value("width", 0), 400);
        EXPECT_EQ(loaded->payload.value("height", 0), 300);
        // Drawn at that size, the page asks to be shown.
        EXPECT_TRUE(PageCalls::get().wait_for(c.label, "show_webview"));
        EXPECT_TRUE(hidden->close());
        EXPECT_TRUE(front->close());
    }
}

} // namespace
} // namespace gtktest
