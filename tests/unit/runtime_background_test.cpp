// Timers on the main loop, workers and tasks the application joins at exit, and what it
// lets go of then, on the headless backend, whose clock moves only when the test advances it.

#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using testsupport::TestApp;

TEST(Timers, RunOnTheMainThreadWhenTheirTimeHasComeEarliestFirst)
{
    TestApp t;
    std::vector<std::string> order;
    std::vector<std::chrono::milliseconds> seen_at;
    bool all_on_main = true;
    auto record = [&](std::string name) {
        return [&, name] {
            order.push_back(name);
            seen_at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(t.app().now().time_since_epoch()));
            all_on_main = all_on_main && t.app().on_main_thread();
        };
    };
    auto start = std::chrono::duration_cast<std::chrono::milliseconds>(t.app().now().time_since_epoch());
    // Set from another thread than the loop's, as a worker would.
    std::thread setter([&] {
        EXPECT_NE(t.app().set_timer(300ms, record("c")), 0u);
        EXPECT_NE(t.app().set_timer(100ms, record("a")), 0u);
        EXPECT_NE(t.app().set_timer(100ms, record("b")), 0u);
    });
    setter.join();

    t.driver().advance(99ms);
    EXPECT_TRUE(order.empty());
    t.driver().advance(1ms);
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b" }));
    t.driver().advance(1s);
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(seen_at, (std::vector<std::chrono::milliseconds> { start + 100ms, start + 100ms, start + 300ms }));
    EXPECT_TRUE(all_on_main);
    EXPECT_EQ(t.driver().pending_timers(), 0u);
}

TEST(Timers, ATimerSetByATimerRunsWithinTheSameAdvanceWhenDue)
{
    TestApp t;
    int ticks = 0;
    std::function<void()> tick = [&] {
        if (++ticks < 5)
            t.app().set_timer(1000ms, tick);
    };
    t.app().set_timer(1000ms, tick);
    t.driver().advance(3500ms);
    EXPECT_EQ(ticks, 3);
    t.driver().advance(10s);
    EXPECT_EQ(ticks, 5);
}

TEST(Timers, CancelledTimersNeverRunAndCancellingTwiceIsHarmless)
{
    TestApp t;
    int runs = 0;
    auto id = t.app().set_timer(10ms, [&] { ++runs; });
    t.app().set_timer(20ms, [&] { runs += 10; });
    t.app().cancel_timer(id);
    t.app().cancel_timer(id);
    t.app().cancel_timer(0);
    t.driver().advance(1s);
    EXPECT_EQ(runs, 10);
}

TEST(Timers, NoneCanBeSetOnceTheLoopHasEnded)
{
    TestApp t;
    t.app().exit(0);
    ASSERT_EQ(t.wait_exit(), std::optional<int>(0));
    bool ran = false;
    EXPECT_EQ(t.app().set_timer(1ms, [&] { ran = true; }), 0u);
    t.driver().advance(1s);
    EXPECT_FALSE(ran);
}

TEST(Workers, TheLoopsEndStopsAndJoinsThem)
{
    TestApp t;
    std::atomic<int> finished { 0 };
    std::atomic<int> started { 0 };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(t.app().start_worker([&](std::stop_token stop) {
            ++started;
            // Waits for the stop request the loop's end makes, as a long job checks it.
            while (!stop.stop_requested())
                std::this_thread::sleep_for(1ms);
            ++finished;
        }));
    }
    // A short one ends by itself and is joined when the next starts.
    ASSERT_TRUE(t.app().start_worker([&](std::stop_token) { ++finished; }));
    while (started < 3)
        std::this_thread::sleep_for(1ms);
    EXPECT_LE(finished.load(), 1);

    t.app().exit(0);
    ASSERT_EQ(t.wait_exit(), std::optional<int>(0));
    // run() returned only after every worker had ended.
    EXPECT_EQ(finished.load(), 4);
    auto late = t.app().start_worker([](std::stop_token) {});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "the application is no longer running");
}

TEST(Workers, AWorkerThatNeedsTheMainThreadAfterTheLoopGetsAFailure)
{
    TestApp t;
    std::atomic<bool> failed { false };
    ASSERT_TRUE(t.app().start_worker([&](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(1ms);
        // The loop has ended by now: the request fails instead of waiting for ever.
        failed = !t.app().run_on_main([] {}).has_value();
    }));
    t.app().exit(0);
    ASSERT_EQ(t.wait_exit(), std::optional<int>(0));
    EXPECT_TRUE(failed);
}

TEST(Tasks, TheLoopsEndWaitsForTheTasksStillRunning)
{
    TestApp t;
    std::atomic<bool> finished { false };
    std::atomic<bool> running { false };
    t.app().spawn([&, app = t.app()] {
        running = true;
        // Runs on until the loop has ended, as a task does that the loop's end cuts short.
        while (app.post([] { }))
            std::this_thread::yield();
        finished = true;
    });
    while (!running)
        std::this_thread::yield();
    t.app().exit(0);
    ASSERT_EQ(t.wait_exit(), std::optional<int>(0));
    EXPECT_TRUE(finished);
}

TEST(Lifetime, WhatHoldsTheApplicationIsLetGoWhenTheLoopEnds)
{
    struct Holder {
        runtime::App app;
    };
    std::weak_ptr<runtime::AppCore> core;
    {
        TestApp t;
        auto const& app = t.app();
        core = app.core();
        app.manage(std::make_shared<Holder>(Holder { app }));
        EXPECT_NE(app.set_timer(1h, [holder = Holder { app }] { }), 0u);
        app.exit(0);
        ASSERT_EQ(t.wait_exit(), std::optional<int>(0));
        EXPECT_EQ(app.state<Holder>(), nullptr);
    }
    EXPECT_TRUE(core.expired());
}
