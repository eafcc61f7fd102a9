// The application handle: state registry, threads, windows and web views by label.

#include "support/files.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using runtime::Json;
using testsupport::TestApp;

namespace {

// Uses the application handle from the test's thread and from worker threads while the test app
// runs its loop on a separate main thread. `run_on_main` waits for its work and `post` doesn't, so
// tests that post wait for the loop to become idle before they look at results. Windows and web
// views are addressed by label, and the driver shows what the backend was told to do. The log
// tests need no application, and the last test moves the driver's clock forward by hand. The two
// small structs here are distinct types for the state registry.
struct Counter {
    int value { 0 };
};
struct Other {
    std::string text;
};

} // namespace

TEST(AppState, OneValuePerTypeRegisteredOnce)
{
    TestApp t;
    // Asking for a type that was never registered gives null, so a caller can test for it.
    EXPECT_EQ(t.app().state<Counter>(), nullptr);
    EXPECT_TRUE(t.app().manage(std::make_shared<Counter>(Counter { 4 })));
    // A second value of the same type is refused and the first stays, so `value` is still 4 below.
    // `Other` has its own place, because the type is the key.
    EXPECT_FALSE(t.app().manage(std::make_shared<Counter>(Counter { 5 })));
    EXPECT_TRUE(t.app().manage(std::make_shared<Other>(Other { "x" })));
    EXPECT_EQ(t.app().state<Counter>()->value, 4);
    EXPECT_EQ(t.app().state<Other>()->text, "x");
}

TEST(AppThreads, WorkPostedFromWorkersRunsOnTheMainThreadInOrder)
{
    TestApp t;
    std::mutex mutex;
    std::vector<int> order;
    std::thread::id main_thread;
    // This call returns after the work has run, so `main_thread` is set before the worker's posts
    // read it.
    ASSERT_TRUE(t.app().run_on_main([&] { main_thread = std::this_thread::get_id(); }));
    bool all_on_main = true;

    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            t.app().post([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
                all_on_main = all_on_main && std::this_thread::get_id() == main_thread && t.app().on_main_thread();
            });
    });
    worker.join();
    // Joining the worker proves that all 100 items were posted, not that they have run; that takes
    // this wait as well.
    t.driver().wait_idle();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    // Items count as right when they run on the thread noted above and `on_main_thread` agrees.
    // The test's own thread must get false from the same question.
    EXPECT_TRUE(all_on_main);
    EXPECT_FALSE(t.app().on_main_thread());
}

TEST(AppThreads, RunOnMainFromTheMainThreadDoesNotDeadlock)
{
    TestApp t;
    bool inner = false;
    ASSERT_TRUE(t.app().run_on_main([&] {
        // If the nested call were queued and waited for, the main thread would wait for itself, so
        // it has to run the work at once.
        auto nested = t.app().run_on_main([&] { inner = true; });
        EXPECT_TRUE(nested);
        // Window queries from the main thread run inline too.
        EXPECT_TRUE(t.app().get_window("main"));
    }));
    EXPECT_TRUE(inner);
}

TEST(AppThreads, OperationsFailOnceTheLoopHasEnded)
{
    auto t = std::make_unique<TestApp>();
    // The handle is copied out so that it outlives the test app. After the reset no loop is left
    // to run anything, and each operation has to return a failure instead of waiting for one.
    auto app = t->app();
    t.reset();
    EXPECT_FALSE(app.run_on_main([] { }));
    EXPECT_FALSE(app.get_window("main"));
    EXPECT_FALSE(app.emit("x", nullptr));
}

TEST(AppWindows, FoundByLabelUntilDestroyed)
{
    TestApp t;
    ASSERT_TRUE(t.app().create_window({ .label = "settings", .url = "/settings", .visible = false }));
    ASSERT_TRUE(t.app().add_child_webview("main", { .label = "velk-login", .url = "https://portal.example/" }));
    // A label already in use is refused, and so is a web view for a window that doesn't exist.
    EXPECT_FALSE(t.app().create_window({ .label = "settings" }));
    EXPECT_FALSE(t.app().add_child_webview("nowhere", { .label = "x", .url = "https://x.example/" }));

    // `main` and `settings`: child web views don't count as windows, and the two refused calls
    // added none.
    EXPECT_EQ(t.app().windows().size(), 2u);
    auto login = t.app().get_webview("velk-login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->window_label(), "main");
    EXPECT_EQ(*login->url(), "https://portal.example/");
    // A window's own web view carries the window's label and comes first, followed by the child
    // added to it.
    EXPECT_EQ(t.app().get_window("main")->webview_labels(), (std::vector<std::string> { "main", "velk-login" }));

    auto settings = t.app().get_window("settings");
    ASSERT_TRUE(settings->show());
    EXPECT_TRUE(*settings->is_visible());
    ASSERT_TRUE(settings->destroy());
    // Destroying takes effect through the loop, so the label is looked up after the loop has
    // caught up.
    t.driver().wait_idle();
    EXPECT_FALSE(t.app().get_window("settings"));
    // The handle outlives its window. It finds the window by label at each call, so it reports an
    // error that names the label.
    EXPECT_EQ(settings->show().error(), "window not found: settings");
}

TEST(AppWindows, EveryWindowShowsTheDefaultIconUnlessItNamesItsOwn)
{
    auto icon = [](std::uint32_t size, std::uint8_t shade) {
        // Four bytes per pixel, so 32 by 32 takes 4096 bytes. The size is widened to size_t before
        // multiplying, which keeps the product out of 32-bit arithmetic.
        return runtime::Icon { .width = size, .height = size,
            .rgba = std::make_shared<std::vector<std::uint8_t> const>(std::size_t { size } * size * 4, shade) };
    };
    auto context = testsupport::test_context();
    // Set before the app is built, since the main window is created along with it and should get
    // this icon too.
    context.default_icon = icon(32, 0x11);
    TestApp t({}, context);
    ASSERT_TRUE(t.app().create_window({ .label = "settings", .url = "/settings", .visible = false }));
    auto own = runtime::WindowDef { .label = "detached_1", .url = "/window" };
    own.icon = icon(16, 0x22);
    ASSERT_TRUE(t.app().create_window(own));

    for (auto const* label : { "main", "settings" }) {
        SCOPED_TRACE(label);
        auto const window = t.driver().window(label);
        ASSERT_TRUE(window);
        auto const& shown = window->def.icon;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width, 32u);
        // These are shared pointers, so equality means that the windows share one pixel buffer,
        // not just that the colours match.
        EXPECT_EQ(shown->rgba, context.default_icon->rgba);
    }
    EXPECT_EQ(t.driver().window("detached_1")->def.icon->rgba, own.icon->rgba);

    // Pixels that do not fill the icon's size would be read past their end.
    auto broken = runtime::WindowDef { .label = "detached_2", .url = "/window" };
    broken.icon = icon(16, 0x33);
    // The buffer still holds 16 * 16 * 4 = 1024 bytes, while 16 by 17 pixels need 1088.
    broken.icon->height = 17;
    auto refused = t.app().create_window(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the icon of the window `detached_2` does not hold 16 by 17 pixels");
    // The check runs before the backend creates anything, so no window is left behind.
    EXPECT_FALSE(t.driver().window("detached_2"));
}

TEST(AppWindows, BackendFailuresCarryTheirCause)
{
    TestApp t;
    // The driver fails the operation by name, and its text must reach the caller unchanged.
    t.driver().fail("maximize_window", "no window manager");
    EXPECT_EQ(t.app().get_window("main")->maximize().error(), "no window manager");
    t.driver().clear_failures();
    EXPECT_TRUE(t.app().get_window("main")->maximize());
    EXPECT_TRUE(t.driver().window("main")->maximized);
}

TEST(AppWindows, ChildWebviewNavigationCallbackDecides)
{
    TestApp t;
    std::vector<std::string> seen;
    // The callback is also asked about the first page, which is why `seen` starts with the address
    // given here.
    ASSERT_TRUE(t.app().add_child_webview("main", { .label = "tab_1", .url = "https://hosted.example/", .on_navigation = [&](std::string const& url) {
        seen.push_back(url);
        return url.find("blocked") == std::string::npos ? runtime::NavigationDecision::Allow : runtime::NavigationDecision::Cancel;
    } }));
    EXPECT_EQ(t.driver().navigate_page("tab_1", "https://hosted.example/blocked"), runtime::NavigationDecision::Cancel);
    // A cancelled navigation leaves the web view at its previous address.
    EXPECT_EQ(t.driver().webview("tab_1")->url, "https://hosted.example/");
    EXPECT_EQ(t.driver().navigate_page("tab_1", "https://hosted.example/next"), runtime::NavigationDecision::Allow);
    EXPECT_EQ(t.driver().webview("tab_1")->url, "https://hosted.example/next");
    // Three entries: the callback sees the cancelled address as well as the two it allowed.
    EXPECT_EQ(seen, (std::vector<std::string> { "https://hosted.example/", "https://hosted.example/blocked", "https://hosted.example/next" }));
}

TEST(AppCookies, SetListDeleteFromAWorker)
{
    TestApp t;
    auto main = *t.app().get_webview("main");
    std::thread worker([&] {
        // A failed ASSERT inside this lambda returns from the worker function alone; GoogleTest
        // still marks the test as failed and `join` completes.
        ASSERT_TRUE(main.set_cookie({ .name = "session", .value = "abc", .domain = ".hosted.example" }));
        auto all = main.cookies();
        ASSERT_TRUE(all);
        ASSERT_EQ(all->size(), 1u);
        EXPECT_EQ((*all)[0].value, "abc");
        // Deletes with the cookie as the engine listed it, so the listed fields must be enough to
        // find it again.
        ASSERT_TRUE(main.delete_cookie((*all)[0]));
        EXPECT_TRUE(main.cookies()->empty());
    });
    worker.join();
}

TEST(AppExit, SetupFailureEndsTheLoop)
{
    auto backend = std::make_unique<runtime::HeadlessBackend>();
    testsupport::TempDir dir;
    runtime::Builder builder;
    builder.backend(std::move(backend)).system(std::make_shared<runtime::RecordingSystem>(dir.path()));
    // `build` still succeeds, because the setup runs once the loop is started. `run` then returns
    // 1 instead of staying in the loop.
    builder.setup([](runtime::App const&) -> runtime::Result<> { return runtime::fail("no log file"); });
    auto app = builder.build(testsupport::test_context());
    ASSERT_TRUE(app);
    EXPECT_EQ(runtime::run(*app), 1);
}

TEST(Log, LineFormat)
{
    // 2026-12-16 01:02:03 UTC
    EXPECT_EQ(runtime::log::format_line(1797382923, "app_lib::config", runtime::log::Level::Info, "[Config] Auto-saved to disk"),
        "[2026-12-16][01:02:03][app_lib::config][INFO] [Config] Auto-saved to disk");
    EXPECT_EQ(runtime::log::format_line(0, "app_lib", runtime::log::Level::Warn, "x"), "[1970-01-01][00:00:00][app_lib][WARN] x");
}

TEST(Log, TheLimitHoldsAtStartAndWhileRunning)
{
    testsupport::TempDir dir;
    auto file = dir.path() / "velk-qv.log";
    auto previous = dir.path() / "velk-qv.1.log";
    // Replaces the log with a file of an exact size, so the limit can be tested to the byte.
    auto write_bytes = [&](std::size_t n) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << std::string(n, 'x');
    };
    auto size = [&](std::filesystem::path const& path) { return std::filesystem::file_size(path); };
    using testsupport::read_text;

    write_bytes(50000);
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path(), "velk-qv", 50000 }));
    EXPECT_EQ(size(file), 50000u); // at the limit: kept
    EXPECT_FALSE(std::filesystem::exists(previous));

    write_bytes(50001);
    ASSERT_TRUE(runtime::log::set_file_target({ dir.path(), "velk-qv", 50000 }));
    EXPECT_EQ(size(file), 0u); // past it: begun anew, the old one kept as the previous
    EXPECT_EQ(read_text(previous), std::string(50001, 'x'));

    // During the run the file rotates before a line would carry it past the limit.
    for (int i = 0; i < 2000; ++i)
        runtime::log::info("app_lib", fmt::format("{:04} {}", i, std::string(40, 'y')));
    // A line takes 84 bytes: 38 for the prefix, 45 for the text and one for the newline. So 595
    // lines, 49980 bytes, fit in a file, and one more would pass 50000. After 2000 lines the file
    // has rotated three times, leaving 215 lines in the current file and 595 in the previous one.
    EXPECT_LE(size(file), 50000u);
    EXPECT_LE(size(previous), 50000u);
    EXPECT_GT(size(file) + size(previous), 50000u);
    auto text = read_text(file);
    EXPECT_NE(text.find("[app_lib][INFO] 1999 "), std::string::npos);
    // Nothing between the two files is lost: the previous ends where the current begins.
    auto first_line = text.substr(0, text.find('\n'));
    // Reads the four digits after the prefix. With the numbers above the current file starts at
    // 1785, so the previous one must contain 1784.
    auto first = std::stoi(first_line.substr(first_line.find("] ") + 2, 4));
    EXPECT_NE(read_text(previous).find(fmt::format("[app_lib][INFO] {:04} ", first - 1)), std::string::npos);
    runtime::log::clear_target();
    runtime::log::info("app_lib", "nowhere");
    EXPECT_LE(size(file), 50000u);
}

// A worker's wait for the engine has a limit: a page stuck in a script, or an engine process
// that hangs, must not hold the worker for good; an answer within the limit is taken as is.
TEST(AppEngineAnswers, AWorkerWaitsForTheEngineUpToItsLimit)
{
    // `operation` is the driver's name for the engine call, `limit` the wait expected for it, and
    // `ask` turns the result into text so that both calls fit one table.
    struct Case {
        char const* operation;
        std::chrono::milliseconds limit;
        std::function<runtime::Result<std::string>(runtime::Webview const&)> ask;
        char const* answer;
        char const* refusal;
    };
    auto evaluate = [](runtime::Webview const& view) -> runtime::Result<std::string> {
        // `TRY` passes an error on to the caller, which is how the refusal text arrives. `dump`
        // writes the value as JSON, so the title comes back with quotes around it.
        return TRY(view.eval_for_result("document.title")).dump();
    };
    auto list_cookies = [](runtime::Webview const& view) -> runtime::Result<std::string> {
        return std::to_string(TRY(view.cookies()).size());
    };
    Case const cases[] {
        { "evaluate_script_for_result", std::chrono::seconds(10), evaluate, "\"Tabs\"",
            "the web engine did not answer the script evaluation within 10 s" },
        { "cookies", std::chrono::seconds(30), list_cookies, "1", "the web engine did not answer the cookie access within 30 s" },
    };
    for (auto const& c : cases) {
        for (bool answered_in_time : { false, true }) {
            SCOPED_TRACE(fmt::format("{}, answered {}", c.operation, answered_in_time ? "in time" : "late"));
            TestApp t;
            // A new app for each round, so that timers and withheld answers from one outcome can't
            // affect the next.
            ASSERT_TRUE(t.app().add_child_webview("main", { .label = "tab_1", .url = "https://hosted.example/" }));
            t.driver().set_script_result("tab_1", "Tabs");
            auto view = *t.app().get_webview("tab_1");
            // The cookie is stored before answers are withheld. It is the one that the `cookies`
            // case counts.
            ASSERT_TRUE(view.set_cookie({ .name = "session", .value = "abc", .domain = ".hosted.example" }));
            t.driver().withhold_answers(c.operation);
            auto timers_before = t.driver().pending_timers();
            // The call blocks until it is answered or given up, so it runs on another thread while
            // this one controls the clock.
            auto asked = std::async(std::launch::async, [&] { return c.ask(view); });
            // The question has reached the engine once its limit is set (a wait without one
            // sets none, which fails here rather than hanging the test).
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // This loop uses real time, unlike the limit under test, and is bounded so that a
            // timer that never appears ends in a failure.
            while (t.driver().pending_timers() == timers_before && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            if (t.driver().pending_timers() == timers_before) {
                // Needed before leaving: the future from std::async waits for its thread when
                // destroyed, and that thread is still waiting for an answer.
                t.driver().release_answers();
                FAIL() << "no time limit was set on the wait";
            }
            // Stops one millisecond short, at 9999 ms for the script and 29999 ms for the cookies,
            // where the question must still be open.
            t.driver().advance(c.limit - std::chrono::milliseconds(1));
            EXPECT_EQ(asked.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
            if (answered_in_time) {
                t.driver().release_answers();
                auto result = asked.get();
                ASSERT_TRUE(result) << result.error();
                EXPECT_EQ(*result, c.answer);
                // Reaching the limit after the answer must do no harm, even though the result has
                // already been collected.
                t.driver().advance(std::chrono::milliseconds(1));
            } else {
                // The last millisecond reaches the limit exactly, and the wait has to end there
                // with the refusal.
                t.driver().advance(std::chrono::milliseconds(1));
                auto result = asked.get();
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(), c.refusal);
                // The engine's late answer finds the question answered.
                t.driver().release_answers();
            }
        }
    }
}
