/*
 * Evaluates the tab script in a tab's web view at once, through a chain of retries, or after
 * polling until the view has an address. Retries and polling each carry their state in a small
 * record handed from timer to timer, so a request has at most one timer pending and ends by
 * setting no further one. Retries reuse the text filled at the request, while polling fills it
 * once the view is ready, with the theme as it is then.
 */
#include "webview/tab_injection.hpp"

#include "webview/prepared_tab.hpp"
#include "webview/tab_script.hpp"
#include "webview/theme.hpp"
#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"

#include <chrono>
#include <memory>

namespace velk {

namespace {

using namespace std::chrono_literals;

constexpr char const webview_target[] = "app_lib::webview";
constexpr char const tabs_target[] = "app_lib::tabs";

constexpr int reinjection_attempts = 10;
constexpr auto reinjection_step = 300ms;
constexpr auto wait_poll = 50ms;
constexpr auto wait_limit = 5s;

// One request's attempts. The script is filled once, when the request comes in.
struct Reinjection {
    runtime::App app;
    std::string tab_id;
    std::string script;
    // Number of the attempt last scheduled; 0 until schedule_attempt first raises it.
    int attempt { 0 };
};

void schedule_attempt(std::shared_ptr<Reinjection> run);

void run_attempt(std::shared_ptr<Reinjection> const& run)
{
    auto const n = std::to_string(run->attempt);
    // A missing web view and a refused evaluation both count as a miss and fall through to the
    // next attempt; only an accepted evaluation returns here.
    if (auto webview = run->app.get_webview(run->tab_id); !webview) {
        runtime::log::debug(webview_target, "Webview " + run->tab_id + " not found, attempt " + n);
    } else if (auto done = webview->eval(run->script); done) {
        return;
    } else {
        runtime::log::warn(webview_target,
            "Attempt " + n + " failed to inject JS into webview " + run->tab_id + ": " + done.error());
    }
    if (run->attempt == reinjection_attempts) {
        runtime::log::error(webview_target, "Failed to inject JS into webview " + run->tab_id + " after "
                + std::to_string(reinjection_attempts) + " attempts");
        return;
    }
    schedule_attempt(run);
}

void schedule_attempt(std::shared_ptr<Reinjection> run)
{
    ++run->attempt;
    // The counter is raised before the delay is worked out, so the first attempt waits 300 ms, the
    // second 600 ms and the tenth 3 s. If all ten miss, the waits add up to 16.5 s.
    auto const delay = reinjection_step * run->attempt;
    // The handle is copied out because the run is moved into the closure in the next statement.
    auto const app = run->app;
    app.set_timer(delay, [run = std::move(run)] { run_attempt(run); });
}

struct InjectionWait {
    runtime::App app;
    std::string tab_id;
    std::chrono::steady_clock::time_point started;
};

bool tab_gone(runtime::App const& app, std::string const& tab_id)
{
    // Without a window manager the tab does not count as gone: polling goes on, and
    // inject_when_ready logs the missing manager as an error.
    auto manager = app.state<WindowManager>();
    return manager && !manager->tab_exists(tab_id);
}

void inject_when_ready(InjectionWait const& wait)
{
    auto const& id = wait.tab_id;
    runtime::log::info(tabs_target, "[TabManager] Webview " + id + " ready, checking if tab still exists");
    auto manager = wait.app.state<WindowManager>();
    if (!manager) {
        runtime::log::error(tabs_target, "[TabManager] Failed to get WindowManager state for JS injection");
        return;
    }
    if (!manager->tab_exists(id)) {
        runtime::log::info(tabs_target, "[TabManager] Tab " + id + " no longer exists, skipping JS injection");
        return;
    }
    auto webview = wait.app.get_webview(id);
    if (!webview) {
        runtime::log::info(tabs_target, "[TabManager] Webview " + id + " no longer exists, skipping JS injection");
        return;
    }
    runtime::log::info(tabs_target, "[TabManager] Tab " + id + " confirmed, injecting JS");
    auto script = filled_tab_script(wait.app, id);
    // A script that could not be filled becomes the same kind of result as a failed evaluation, so
    // one branch below logs both.
    auto done = script ? webview->eval(*script) : runtime::Result<>(runtime::fail(script.error()));
    if (done)
        runtime::log::info(tabs_target, "[TabManager] Successfully injected JS into webview " + id);
    else
        runtime::log::error(tabs_target, "[TabManager] Failed to inject JS into webview " + id + ": " + done.error());
}

void poll(InjectionWait wait)
{
    auto const& id = wait.tab_id;
    auto fail = [&](std::string const& why) {
        runtime::log::error(tabs_target, "[TabManager] Failed to wait for webview: " + why);
    };
    // The limit is tested before the web view is looked up, so a view first found ready at 5 s or
    // later still ends in the timeout.
    if (wait.app.now() - wait.started >= wait_limit)
        return fail("Timeout waiting for webview: " + id);
    if (tab_gone(wait.app, id))
        return fail("Tab " + id + " was closed before webview became ready");
    if (auto webview = wait.app.get_webview(id)) {
        // A view whose address is empty or cannot be read is not ready yet and is looked at again
        // 50 ms later.
        if (auto url = webview->url(); url && !url->empty()) {
            runtime::log::info(tabs_target, "[TabManager] Webview " + id + " is ready");
            return inject_when_ready(wait);
        }
    }
    // Nothing may use `id` or `fail` after the move below: both refer to the local record that is
    // moved into the closure.
    auto const app = wait.app;
    app.set_timer(wait_poll, [wait = std::move(wait)] { poll(wait); });
}

} // namespace

runtime::Result<std::string> filled_tab_script(runtime::App const& app, std::string const& tab_id)
{
    if (!is_tab_id(tab_id))
        return runtime::fail("Invalid tab id: " + tab_id);
    // The settings are loaded on each call, but only after the id has passed.
    return fill_tab_script(tab_id, current_theme(app));
}

runtime::Result<> inject_webview_script(runtime::App const& app, std::string const& tab_id,
    std::optional<std::string> const& script)
{
    auto webview = app.get_webview(tab_id);
    if (!webview)
        return runtime::fail("Webview not found for injection: " + tab_id);
    // A given script is evaluated as it stands, even an empty one; the id is checked only where
    // the template is filled.
    std::string text;
    if (script)
        text = *script;
    else
        text = TRY(filled_tab_script(app, tab_id));
    if (auto done = webview->eval(text); !done)
        return runtime::fail("Failed to inject script into " + tab_id + ": " + done.error());
    return {};
}

runtime::Result<> request_reinject_scripts(runtime::App const& app, std::string const& tab_id)
{
    // The id goes into the script: only ids the tab manager makes.
    auto script = TRY(filled_tab_script(app, tab_id));
    // The first tab made ahead leaves its blank page for the application, whose document
    // gets the script natively, and again from the tab that takes it under its own id: the
    // attempts would only look for a label that has gone by then.
    if (tab_id == prepared_tab_label)
        return {};
    runtime::log::info(webview_target, "Re-injection requested for webview: " + tab_id);
    schedule_attempt(std::make_shared<Reinjection>(Reinjection { app, tab_id, std::move(script) }));
    return {};
}

void wait_and_inject_tab_script(runtime::App const& app, std::string const& tab_id)
{
    // The first look happens within this call, so a view that is ready already gets its script
    // before the return.
    poll(InjectionWait { app, tab_id, app.now() });
}

} // namespace velk
