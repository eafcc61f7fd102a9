#pragma once
// The records the headless backend and its driver share. Guarded by `mutex`; the loop's
// queue by `queue_mutex`. Callbacks into the host or into navigation callbacks are never
// made with either lock held.

#include "runtime/headless.hpp"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace runtime {

struct HeadlessState {
    // The loop.
    std::mutex queue_mutex;
    std::condition_variable queue_cv;
    std::deque<std::function<void()>> queue;
    bool running { false };
    bool ended { false };
    std::optional<int> quit_code;
    std::optional<int> exit_code;
    std::thread::id main_thread;

    // Timers run on virtual time, which only the driver moves.
    struct Timer {
        std::int64_t due_ms { 0 };
        std::uint64_t sequence { 0 };
        std::function<void()> work;
    };
    std::vector<Timer> timers;
    std::int64_t now_ms { 0 };
    std::uint64_t next_timer { 0 };

    BackendHost* host { nullptr };
    std::string local_scheme { "app" };

    // The records.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, HeadlessWindow> windows;
    std::vector<std::string> window_order;
    std::map<std::string, HeadlessWebview> webviews;
    std::map<std::string, Json> script_results; // by web view label
    std::vector<std::string> webview_order;
    std::map<std::string, NavigationCallback> navigation;
    std::map<std::uint64_t, Reply> replies;
    std::map<std::string, std::string> failures;
    // Operations whose answers are kept back, and the answers kept (each gives its answer).
    std::set<std::string> withheld;
    std::vector<std::function<void()>> withheld_answers;
    std::vector<Cookie> cookies;
    std::vector<std::string> clipboard;
    std::optional<std::string> foreground;
    std::uint64_t next_handle { 0x1000 };

    std::atomic<std::uint64_t> next_call_id { 1ull << 40 };

    // Posts `work` and waits for it to have run. False when the loop has ended.
    bool run_and_wait(std::function<void()> work);
    bool post(std::function<void()> work);
    [[nodiscard]] std::optional<std::string> failure(std::string const& operation) const;
    // Gives `answer` now, or keeps it back when the driver withholds `operation`'s answers.
    void answer(std::string const& operation, std::function<void()> answer);
};

// A navigation of the top-level document of `label`, on the loop's thread: each hop asks
// the web view's navigation callback; the first cancelled hop ends it and leaves the
// document as it was. Otherwise the last hop commits: the document script runs in the new
// document and the host hears that it committed and that its DOM is ready.
NavigationDecision navigate_top_frame(HeadlessState& state, std::string const& label, std::vector<std::string> const& hops);

} // namespace runtime
