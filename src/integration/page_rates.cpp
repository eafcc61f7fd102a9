#include "integration/page_rates.hpp"

#include "runtime/log.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::integration";

using namespace std::chrono_literals;

struct Bucket {
    double tokens { 0 };
    std::chrono::steady_clock::time_point filled_at {};
    bool held_back { false }; // logged already, until the page slows down
};

struct ActionTexts {
    char const* refusal; // the reply to a call held back
    char const* what;    // for the log
};

ActionTexts texts(PageAction action)
{
    switch (action) {
    case PageAction::Notification: return { "Too many notifications from this page", "notifications" };
    case PageAction::ExternalUrl: return { "Too many addresses for the browser from this page", "addresses for the browser" };
    case PageAction::Download: return { "Too many downloads from this page", "downloads" };
    }
    return { "Too many requests from this page", "requests" };
}

} // namespace

// The buckets of one running application, registered with it on first use so that each
// application (each test's too) counts for itself.
class PageRates {
public:
    // Whether a call is admitted, and whether this refusal is the first since the page last
    // kept to its rate.
    std::pair<bool, bool> take(std::string const& page, PageAction action, std::chrono::steady_clock::time_point now)
    {
        auto rule = rate_rule(action);
        std::scoped_lock hold(m_lock);
        auto [found, added] = m_buckets.try_emplace({ page, action });
        auto& bucket = found->second;
        if (added) {
            bucket.tokens = rule.burst;
            bucket.filled_at = now;
        } else if (now > bucket.filled_at) {
            std::chrono::duration<double, std::milli> since = now - bucket.filled_at;
            bucket.tokens = std::min(rule.burst, bucket.tokens + since.count() / static_cast<double>(rule.per_call.count()));
            bucket.filled_at = now;
        }
        // A page that has slowed down until its burst is whole again starts afresh.
        if (bucket.tokens >= rule.burst)
            bucket.held_back = false;
        if (bucket.tokens >= 1) {
            bucket.tokens -= 1;
            return { true, false };
        }
        return { false, !std::exchange(bucket.held_back, true) };
    }

private:
    std::mutex m_lock;
    std::map<std::pair<std::string, PageAction>, Bucket> m_buckets;
};

RateRule rate_rule(PageAction action)
{
    switch (action) {
    // A page of messages may announce a few at once, then about one every few seconds.
    case PageAction::Notification: return { 10, 3s };
    // Links clicked by hand.
    case PageAction::ExternalUrl: return { 5, 2s };
    // Download links clicked by hand.
    case PageAction::Download: return { 10, 2s };
    }
    return { 1, 1s };
}

runtime::Result<> admit_page_action(runtime::App const& app, std::string const& page, PageAction action)
{
    auto rates = app.state<PageRates>();
    if (!rates) {
        // Two first calls at once: one registration wins and both use it.
        (void)app.manage(std::make_shared<PageRates>());
        rates = app.state<PageRates>();
    }
    auto [admitted, first_refusal] = rates->take(page, action, app.now());
    if (admitted)
        return {};
    if (first_refusal)
        runtime::log::warn(log_target, std::string("Holding back ") + texts(action).what + " from " + page
                + ", which asks for them faster than a person could");
    return runtime::fail(std::string(texts(action).refusal));
}

} // namespace velk
