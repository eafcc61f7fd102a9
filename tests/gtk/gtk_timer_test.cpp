// Timers of the GTK loop: they run on the loop's thread once their time has come, in the
// order of their due times, and a cancelled one never runs.

#include "gtk_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace gtktest {
namespace {

TEST(GtkTimers, RunOnTheLoopAfterTheirDelay)
{
    auto const& app = Session::get().app();
    std::mutex mutex;
    std::vector<std::string> order;
    std::atomic<bool> all_on_main { true };
    auto record = [&](std::string name) {
        return [&, name] {
            all_on_main = all_on_main && app.on_main_thread();
            std::lock_guard lock(mutex);
            order.push_back(std::move(name));
        };
    };
    auto const start = app.now();
    std::atomic<std::chrono::steady_clock::duration> waited {};
    app.set_timer(150ms, record("later"));
    auto cancelled = app.set_timer(50ms, record("cancelled"));
    app.set_timer(30ms, [&] {
        waited = app.now() - start;
        record("first")();
    });
    app.cancel_timer(cancelled);

    ASSERT_TRUE(Session::get().wait_until([&] {
        std::lock_guard lock(mutex);
        return order.size() == 2;
    }, 5s));
    // A timer set now runs after every one due before it: the cancelled one, had it stayed,
    // would be in the order by then.
    app.set_timer(0ms, record("marker"));
    ASSERT_TRUE(Session::get().wait_until([&] {
        std::lock_guard lock(mutex);
        return std::ranges::find(order, "marker") != order.end();
    }, 5s));
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.back(), "marker");
    order.pop_back();
    EXPECT_EQ(order, (std::vector<std::string> { "first", "later" }));
    EXPECT_TRUE(all_on_main);
    EXPECT_GE(waited.load(), std::chrono::milliseconds(30));
}

} // namespace
} // namespace gtktest
