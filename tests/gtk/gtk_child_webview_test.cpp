// What a child web view does for pages of other origins, in a real engine over HTTPS: its
// navigation callback hears top-level navigations only, new-window requests and documents
// are reported, the engine's permissions, full screen and context menu are kept from the
// page, and its size stays within the window.

#include "tab_pages.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace gtktest {
namespace {

using runtime::Json;

// What the callbacks of one child web view saw.
struct Observed {
    // Guards the three lists. The callbacks add to them under it, and the tests get at them
    // through read().
    std::mutex mutex;
    std::vector<std::string> navigations;
    std::vector<std::string> new_windows;
    std::vector<std::string> page_loads; // "committed URL" or "dom-ready URL"

    // Gives a copy made under the lock, so the caller can compare it while callbacks go on adding
    // to the list. The argument is a pointer to member, for example read(&Observed::navigations).
    template<typename T>
    T read(T Observed::*member)
    {
        std::lock_guard lock(mutex);
        return this->*member;
    }
};

// Opens a child in the main window with its callbacks writing into seen. Each callback has its own
// share of it, so one that runs after the test body has ended still finds the lists there. A
// failure to open is left to the caller to check.
runtime::Result<runtime::Webview> open_observed(std::string const& label, std::string const& url, std::shared_ptr<Observed> const& seen,
    runtime::PhysicalSize size = { 900, 600 })
{
    runtime::ChildWebviewDef def;
    def.label = label;
    def.url = url;
    // The tests' arithmetic depends on this 40: a point in the page lies 40 pixels lower in the
    // window, and the mouse tests allow for that when they click.
    def.position = { 0, 40 };
    def.size = size;
    def.visible = true;
    def.on_navigation = [seen](std::string const& target) {
        std::lock_guard lock(seen->mutex);
        seen->navigations.push_back(target);
        // Refuses targets with /blocked in them and allows the rest. The slash matters:
        // /frames/to-blocked.html is let through, so that its redirect to /frames/blocked.html is
        // what gets cancelled. Either way the target has been noted by now.
        return target.find("/blocked") == std::string::npos ? runtime::NavigationDecision::Allow : runtime::NavigationDecision::Cancel;
    };
    def.on_new_window = [seen](std::string const& target) {
        std::lock_guard lock(seen->mutex);
        seen->new_windows.push_back(target);
    };
    def.on_page_load = [seen](runtime::PageLoadEvent const& event) {
        std::lock_guard lock(seen->mutex);
        seen->page_loads.push_back((event.kind == runtime::PageLoadKind::Committed ? "committed " : "dom-ready ") + event.url);
    };
    return Session::get().app().add_child_webview("main", std::move(def));
}

// Appended to test pages to report their address at the load event. wait_loaded compares that
// address in full, query included.
constexpr char ready_script[] = "<script>addEventListener('load', () => window.__VELK__.invoke('report', { kind: 'loaded', href: location.href }));</script>";

bool wait_loaded(std::string const& label, std::string const& href)
{
    // Asks for the label as well as the address, because different children open the same page,
    // such as late_answered and late_failing. Gives false when no such report comes in time.
    return Session::get()
        .wait_report([&](Report const& r) {
            return r.webview == label && r.payload.value("kind", "") == "loaded" && r.payload.value("href", "") == href;
        })
        .has_value();
}

// The program's windows on screen now (the engine's context menu is one of them).
int visible_windows()
{
    // The search is expected to print one line for each window and wc counts the lines, so no
    // match gives 0. Its error output is dropped and does not mix with the test's own.
    auto command = fmt::format("{} search --onlyvisible --pid {} 2>/dev/null | wc -l", input_tool(), getpid());
    auto* pipe = popen(command.c_str(), "r");
    // -1 tells a count that could not be made from a count of no windows. The context menu test
    // checks for it before it relies on the number.
    if (!pipe)
        return -1;
    int count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1)
        count = -1;
    pclose(pipe);
    return count;
}

TEST(GtkChildWebview, FramesInsideThePageNeverReachTheNavigationCallbackButRedirectHopsDo)
{
    auto& session = Session::get();
    auto const origin = session.https_origin();
    session.add_https_file("/frames/top.html", std::string(R"(<!doctype html><body><h1>frames</h1>
        <iframe src='/frames/frame-hop.html'></iframe><script>
        document.querySelector('iframe').addEventListener('load', () => {
          // A silent renew: a hidden frame to the sign-in service.
          const renew = document.createElement('iframe');
          renew.style.display = 'none';
          renew.src = '/frames/renew.html?prompt=none';
          renew.addEventListener('load', () => window.__VELK__.invoke('report', { kind: 'frames-loaded',
            inner: document.querySelector('iframe').contentDocument.body.textContent.trim(), renew: renew.contentDocument.body.textContent.trim() }));
          document.body.appendChild(renew);
        });
        </script></body>)"));
    session.add_https_file("/frames/frame-hop.html", "", { { "status", 302 }, { "headers", { { "Location", "/frames/inner.html" } } } });
    session.add_https_file("/frames/inner.html", "<!doctype html><body>inner</body>");
    session.add_https_file("/frames/renew.html", "<!doctype html><body>renewed</body>");
    session.add_https_file("/frames/hop.html", "", { { "status", 302 }, { "headers", { { "Location", "/frames/next.html" } } } });
    session.add_https_file("/frames/next.html", std::string("<!doctype html><body>next</body>") + ready_script);

    auto seen = std::make_shared<Observed>();
    auto child = open_observed("framed", origin + "/frames/top.html", seen);
    ASSERT_TRUE(child) << child.error();
    auto frames = session.wait_report([](Report const& r) { return r.webview == "framed" && r.payload.value("kind", "") == "frames-loaded"; });
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->payload.value("inner", ""), "inner");
    EXPECT_EQ(frames->payload.value("renew", ""), "renewed");

    ASSERT_TRUE(child->eval("location.href = '/frames/hop.html';"));
    ASSERT_TRUE(wait_loaded("framed", origin + "/frames/next.html"));
    // The page's own report can come before the engine's report of its document, which
    // reaches the callback through the main loop.
    EXPECT_TRUE(session.wait_until([&] { return seen->read(&Observed::page_loads).size() >= 4; }));
    // Three entries: the page, the address the script set, and where its redirect led. None of the
    // frames' addresses is among them, though both frames had loaded before, one of them through a
    // redirect of its own.
    EXPECT_EQ(seen->read(&Observed::navigations),
        (std::vector<std::string> { origin + "/frames/top.html", origin + "/frames/hop.html", origin + "/frames/next.html" }));
    // The hop is a bare redirect without a document and commits nothing, so two pages with two
    // events each make the 4 waited for above.
    EXPECT_EQ(seen->read(&Observed::page_loads),
        (std::vector<std::string> { "committed " + origin + "/frames/top.html", "dom-ready " + origin + "/frames/top.html",
            "committed " + origin + "/frames/next.html", "dom-ready " + origin + "/frames/next.html" }));

    // A cancelled hop leaves the page where it was, and nothing of it commits.
    session.add_https_file("/frames/to-blocked.html", "", { { "status", 302 }, { "headers", { { "Location", "/frames/blocked.html" } } } });
    session.add_https_file("/frames/blocked.html", "<!doctype html><script>window.__VELK__.invoke('report', { kind: 'blocked-ran' });</script>");
    ASSERT_TRUE(child->eval("location.href = '/frames/to-blocked.html';"));
    // The three from before, then to-blocked.html, which is allowed, and blocked.html, which is
    // cancelled. The fifth entry tells only that the callback was asked, not that the engine has
    // acted on the answer, hence the half second spent in the page next.
    ASSERT_TRUE(session.wait_until([&] { return seen->read(&Observed::navigations).size() == 5; }));
    ASSERT_TRUE(ask_page(*child, "after", "setTimeout(() => report({ href: location.href }), 500);"));
    EXPECT_EQ(child->url(), runtime::Result<std::string>(origin + "/frames/next.html"));
    // Needs no waiting time of its own, as the page has just spent half a second in which a
    // document loaded against the refusal could have run and reported.
    EXPECT_FALSE(session.wait_report([](Report const& r) { return r.payload.value("kind", "") == "blocked-ran"; }, 0ms));
    EXPECT_EQ(seen->read(&Observed::page_loads).size(), 4u);
    ASSERT_TRUE(child->close());
}

// On a loaded machine the main thread hears of a navigation late: the engine has gone on
// meanwhile, its request answered or failed. The callback here takes a second before it
// refuses, as such a main thread would; the refusal must still leave the page where it was,
// with no error page of the engine's and nothing of the refused page shown.
TEST(GtkChildWebview, ANavigationRefusedLateLeavesThePageWhereItWas)
{
    auto& session = Session::get();
    auto const origin = session.https_origin();
    session.add_https_file("/late/page.html", std::string("<!doctype html><body>stays</body>") + ready_script);
    session.add_https_file("/late/refused.html", "<!doctype html><script>window.__VELK__.invoke('report', { kind: 'late-refused-ran' });</script>");
    struct Case {
        char const* label;
        std::string target;
    };
    Case const cases[] {
        { "late_answered", origin + "/late/refused.html" }, // by its server
        { "late_failing", "https://refused.invalid/late" }, // at once: no such host
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto seen = std::make_shared<Observed>();
        // Set up here and not through open_observed, whose callback answers at once; this test
        // needs one that sleeps before it refuses.
        runtime::ChildWebviewDef def;
        def.label = c.label;
        def.url = origin + "/late/page.html";
        def.position = { 0, 40 };
        def.size = { 600, 400 };
        def.visible = true;
        def.on_navigation = [seen, refused = c.target](std::string const& target) {
            {
                // Held for the push alone. Were the lock kept through the sleep, the test's read()
                // would be stuck for that second too and see the navigation only after the wait
                // was over.
                std::lock_guard lock(seen->mutex);
                seen->navigations.push_back(target);
            }
            if (target != refused)
                return runtime::NavigationDecision::Allow;
            std::this_thread::sleep_for(1s); // a main thread that is slow to answer
            return runtime::NavigationDecision::Cancel;
        };
        def.on_page_load = [seen](runtime::PageLoadEvent const& event) {
            std::lock_guard lock(seen->mutex);
            seen->page_loads.push_back((event.kind == runtime::PageLoadKind::Committed ? "committed " : "dom-ready ") + event.url);
        };
        auto child = session.app().add_child_webview("main", std::move(def));
        ASSERT_TRUE(child) << child.error();
        ASSERT_TRUE(wait_loaded(c.label, origin + "/late/page.html"));

        ASSERT_TRUE(child->eval(fmt::format("location.href = '{}';", c.target)));
        // The second entry is made before the callback sleeps, so the refusal can still be a
        // second away here while the engine's request is answered or fails.
        ASSERT_TRUE(session.wait_until([&] { return seen->read(&Observed::navigations).size() == 2; }));
        // Whatever the engine still had on its way has arrived by the time the page answers
        // twice over.
        ASSERT_TRUE(ask_page(*child, "settled", "setTimeout(() => report({ href: location.href }), 500);"))
            << "the page no longer answers; the web view is at " << child->url().value_or("?");
        auto settled = ask_page(*child, "settled-again", "setTimeout(() => report({ href: location.href }), 500);");
        ASSERT_TRUE(settled) << "the page no longer answers; the web view is at " << child->url().value_or("?");
        EXPECT_EQ(settled->payload.value("href", ""), origin + "/late/page.html");
        EXPECT_EQ(child->url(), runtime::Result<std::string>(origin + "/late/page.html"));
        EXPECT_EQ(seen->read(&Observed::page_loads),
            (std::vector<std::string> { "committed " + origin + "/late/page.html", "dom-ready " + origin + "/late/page.html" }));
        EXPECT_FALSE(session.wait_report([](Report const& r) { return r.payload.value("kind", "") == "late-refused-ran"; }, 0ms));
        ASSERT_TRUE(child->close());
        // The next case starts only once the label is no longer found, so the views of two cases
        // do not overlap.
        ASSERT_TRUE(session.wait_until([&] { return !session.app().get_webview(c.label); }));
    }
}

TEST(GtkChildWebview, AScriptGivenWhileAPageLoadsRunsInTheDocumentThatStaysNotInTheOneLeaving)
{
    auto& session = Session::get();
    auto const origin = session.https_origin();
    session.add_https_file("/coming/first.html", std::string("<!doctype html><body>first</body>") + ready_script);
    // The delay keeps first.html in place for a second and a half after the request, and the
    // script is handed over in that time. With an instant answer slow.html could commit first, and
    // the test would show nothing.
    session.add_https_file("/coming/slow.html", std::string("<!doctype html><body>slow</body>") + ready_script, Json { { "delay_ms", 1500 } });
    struct Case {
        char const* label;
        std::string target;
        std::string runs_in;
    };
    Case const cases[] {
        { "coming_slow", origin + "/coming/slow.html", origin + "/coming/slow.html" }, // the page on its way
        { "coming_blocked", origin + "/coming/blocked/page.html", origin + "/coming/first.html" }, // refused: the page stays
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto seen = std::make_shared<Observed>();
        auto child = open_observed(c.label, origin + "/coming/first.html", seen, { 600, 400 });
        ASSERT_TRUE(child) << child.error();
        ASSERT_TRUE(wait_loaded(c.label, origin + "/coming/first.html"));

        ASSERT_TRUE(child->eval(fmt::format("location.href = '{}';", c.target)));
        // The script must be given while the navigation is under way. Without this wait eval could
        // come before the engine has asked about the new address, and a run in first.html would
        // then be no mistake.
        ASSERT_TRUE(session.wait_until([&] { return seen->read(&Observed::navigations).size() == 2; }));
        ASSERT_TRUE(child->eval("window.__VELK__.invoke('report', { kind: 'ran', href: location.href });"));
        auto ran = session.wait_report([&](Report const& r) { return r.webview == c.label && r.payload.value("kind", "") == "ran"; });
        ASSERT_TRUE(ran) << "the script never ran; the web view is at " << child->url().value_or("?");
        // For coming_slow the script has to wait for the new document. For coming_blocked the
        // target contains /blocked and is cancelled, so the script has to run in first.html and
        // not be lost with the page that never came.
        EXPECT_EQ(ran->payload.value("href", ""), c.runs_in);
        ASSERT_TRUE(child->close());
        ASSERT_TRUE(session.wait_until([&] { return !session.app().get_webview(c.label); }));
    }
}

TEST(GtkChildWebview, NewWindowRequestsReachTheProgramInsteadOfOpeningNothing)
{
    auto& session = Session::get();
    auto const origin = session.https_origin();
    session.add_https_file("/windows/page.html", std::string(R"HTML(<!doctype html><body style='margin:0;font:20px sans-serif'>
        <a id='blank' href='/windows/target.html' target='_blank' style='display:block;padding:20px'>a link for a new window</a>
        <button id='open' style='margin:20px;padding:10px' onclick="window.open('https://app.velk.example/popup', 'named')">window.open</button>
        </body>)HTML") + ready_script);
    auto seen = std::make_shared<Observed>();
    auto child = open_observed("windows", origin + "/windows/page.html", seen);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(wait_loaded("windows", origin + "/windows/page.html"));
    auto window = session.app().get_window("main");
    ASSERT_TRUE(window->set_focus());
    auto at = window->inner_position();
    // Where the window's content begins on the screen. The mouse is moved in screen positions, so
    // the clicks below are reckoned from here.
    ASSERT_TRUE(at);

    for (auto const* id : { "blank", "open" }) {
        // The page answers with a point 30 pixels in from the element's left edge and halfway down
        // it. For the link, a block at the left edge, x is 30 and the click lands at at->x + 30.
        // The doubled braces are how fmt writes single ones.
        auto box = ask_page(*child, "box", fmt::format("const r = document.getElementById('{}').getBoundingClientRect();"
                                                       " report({{ x: Math.round(r.left + 30), y: Math.round(r.top + r.height / 2) }});",
                                               id));
        ASSERT_TRUE(box);
        // The click comes from the input tool and not from a script, so that the engine sees a
        // user's action behind the request; engines may hold back a window.open that has none.
        ASSERT_EQ(shell(fmt::format("{} mousemove {} {} click 1", input_tool(), at->x + box->payload.value("x", 0), at->y + 40 + box->payload.value("y", 0))), 0);
    }
    ASSERT_TRUE(session.wait_until([&] { return seen->read(&Observed::new_windows).size() == 2; }));
    EXPECT_EQ(seen->read(&Observed::new_windows), (std::vector<std::string> { origin + "/windows/target.html", "https://app.velk.example/popup" }));
    // The page itself stayed.
    EXPECT_EQ(child->url(), runtime::Result<std::string>(origin + "/windows/page.html"));
    EXPECT_EQ(session.app().windows().size(), 1u);
    ASSERT_TRUE(child->close());
}

TEST(GtkChildWebview, PermissionsAreDeniedAndTheEnginesFullScreenAndContextMenuAreKept)
{
    auto& session = Session::get();
    auto const origin = session.https_origin();
    session.add_https_file("/kept/page.html", std::string(R"(<!doctype html><body style='margin:0;background:#406080'>
        <script>addEventListener('contextmenu', () => window.__VELK__.invoke('report', { kind: 'context-event' }));</script></body>)") + ready_script);
    auto seen = std::make_shared<Observed>();
    // With this size the view covers 0 to 400 across and 40 to 340 down in the window. The click
    // at 100, 140 falls inside it, and the later one at 700, 500 falls on the main web view.
    auto child = open_observed("kept", origin + "/kept/page.html", seen, { 400, 300 });
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(wait_loaded("kept", origin + "/kept/page.html"));

    auto answers = ask_page(*child, "asked", R"(
        const position = await new Promise((done) => navigator.geolocation.getCurrentPosition(() => done('granted'), (e) => done(e.code)));
        const notification = typeof Notification === 'undefined' ? 'absent' : await Notification.requestPermission();
        const request = document.documentElement.requestFullscreen;
        const fullscreen = request ? await request.call(document.documentElement).then(() => 'entered', () => 'refused') : 'absent';
        report({ position, notification, enabled: document.fullscreenEnabled === true, fullscreen,
                 element: document.fullscreenElement !== null && document.fullscreenElement !== undefined });)");
    ASSERT_TRUE(answers);
    EXPECT_FALSE(answers->payload.contains("error")) << answers->payload.dump();
    EXPECT_EQ(answers->payload.value("position", 0), 1); // PERMISSION_DENIED
    EXPECT_EQ(answers->payload.value("notification", ""), "denied");
    EXPECT_EQ(answers->payload.value("enabled", true), false);
    // Both refused and absent pass, since the engine may not offer the method at all.
    EXPECT_NE(answers->payload.value("fullscreen", ""), "entered");
    EXPECT_EQ(answers->payload.value("element", true), false);

    // A right click: the page hears it, the engine shows no menu over it. The main web view
    // below shows the engine's menu, which tells that a menu would be seen.
    auto window = session.app().get_window("main");
    ASSERT_TRUE(window->set_focus());
    auto at = window->inner_position();
    ASSERT_TRUE(at);
    auto before = on_wayland() ? 0 : visible_windows();
    // On X11 at least one window has to be counted. Otherwise a search that fails with -1 both
    // times would give equal numbers before and after the click and pass for a menu that was not
    // shown.
    ASSERT_GE(before, on_wayland() ? 0 : 1);
    ASSERT_EQ(shell(fmt::format("{} mousemove {} {} click 3", input_tool(), at->x + 100, at->y + 140)), 0);
    // Shows that the click landed in the page. An unchanged window count would also follow from a
    // click that missed it.
    ASSERT_TRUE(session.wait_report([](Report const& r) { return r.webview == "kept" && r.payload.value("kind", "") == "context-event"; }));
    if (on_wayland()) {
        // Menus are popups there, which no list of the compositor's windows shows; the
        // menu's absence is the backend's own doing, seen on X11.
        ASSERT_TRUE(child->close());
        return;
    }
    ASSERT_TRUE(ask_page(*child, "settled", "setTimeout(() => report(), 500);"));
    EXPECT_EQ(visible_windows(), before);

    ASSERT_EQ(shell(fmt::format("{} mousemove {} {} click 3", input_tool(), at->x + 700, at->y + 500)), 0);
    EXPECT_TRUE(session.wait_until([&] { return visible_windows() > before; }, 5s)) << "no menu over the main web view";
    ASSERT_EQ(shell(input_tool() + " key Escape"), 0);
    // The menu's going is awaited, so that it is not left open to take the input of what runs
    // next.
    EXPECT_TRUE(session.wait_until([&] { return visible_windows() == before; }, 5s));
    ASSERT_TRUE(child->close());
}

TEST(GtkChildWebview, SizeIsCutToTheWindow)
{
    auto& session = Session::get();
    auto const origin = session.https_origin();
    session.add_https_file("/size/page.html", std::string(R"(<!doctype html><body style='margin:0;background:#806040'><script>
        addEventListener('resize', () => window.__VELK__.invoke('report', { kind: 'size', width: innerWidth, height: innerHeight }));
        </script></body>)") + ready_script);
    auto seen = std::make_shared<Observed>();
    // The width is the largest 32-bit value: adding even 1 to it in 32 bits before the cut would
    // wrap to 0, and the sizes compared below would differ.
    auto child = open_observed("huge", origin + "/size/page.html", seen, { 4294967295u, 100000 });
    ASSERT_TRUE(child) << child.error();
    auto area = session.app().get_window("main")->inner_size();
    ASSERT_TRUE(area);
    auto size = child->size();
    ASSERT_TRUE(size);
    // The limit is the window's whole inner size; the 40 pixels above the view are not taken off
    // the height.
    EXPECT_EQ(size->width, area->width);
    EXPECT_EQ(size->height, area->height);
    ASSERT_TRUE(wait_loaded("huge", origin + "/size/page.html"));
    // The page is asked as well, so that the cut is seen in the layout and not only in the size
    // given natively. innerWidth and innerHeight count CSS pixels, so they equal the physical size
    // only at a scale of 1.
    auto inner = ask_page(*child, "inner", "report({ width: innerWidth, height: innerHeight });");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->payload.value("width", 0u), area->width);
    EXPECT_EQ(inner->payload.value("height", 0u), area->height);
    ASSERT_TRUE(child->close());
}

} // namespace
} // namespace gtktest
