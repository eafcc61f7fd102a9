#include "webview/prepared_tab.hpp"

#include "login_webview/sign_in_urls.hpp"
#include "shared/web_address.hpp"
#include "webview/tab_address.hpp"
#include "webview/tab_guard.hpp"
#include "webview/tab_injection.hpp"

#include "runtime/log.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::login_webview";
constexpr char const blank_page[] = "about:blank";

// What the prepared web view's callbacks share with its record, on the main thread.
struct PreparedPage {
    bool loading { false };
    // The application's document once it has arrived; the tab's guard goes on from it.
    std::string committed_url;
};

struct Prepared {
    std::string url;
    std::string environment_url;
    std::shared_ptr<PreparedPage> page;
    runtime::TimerId deadline { 0 };
    std::uint64_t number { 0 };
};

} // namespace

// Main thread only, which is why it has no lock.
class PreparedTab {
public:
    std::optional<Prepared> current;
    std::uint64_t next { 1 };
};

namespace {

std::shared_ptr<PreparedTab> record(runtime::App const& app)
{
    return app.state<PreparedTab>();
}

// Runs `work` with the record of a prepared web view, on the main thread.
template<typename Work>
void with_prepared(runtime::App const& app, Work work)
{
    (void)app.run_on_main([&] {
        auto prepared = record(app);
        if (prepared && prepared->current)
            work(*prepared);
    });
}

void drop(runtime::App const& app, PreparedTab& prepared, std::string const& why)
{
    app.cancel_timer(prepared.current->deadline);
    prepared.current.reset();
    runtime::log::info(log_target, "[TabWebview] Closing the first tab made ahead, unused: " + why);
    if (auto webview = app.get_webview(prepared_tab_label))
        // One that is gone already needs no closing.
        (void)webview->close();
}

void set_deadline(runtime::App const& app, PreparedTab& prepared, std::chrono::milliseconds limit, std::string why)
{
    app.cancel_timer(prepared.current->deadline);
    auto const number = prepared.current->number;
    prepared.current->deadline = app.set_timer(limit, [core = std::weak_ptr(app.core()), number, why = std::move(why)] {
        auto alive = core.lock();
        if (!alive)
            return;
        runtime::App const app(std::move(alive));
        auto prepared = record(app);
        if (prepared && prepared->current && prepared->current->number == number)
            drop(app, *prepared, why);
    });
}

// The tab's guard and page reports, but for the blank page it waits on, which is neither
// the application's address nor a document of it.
TabCallbacks prepared_callbacks(runtime::App const& app, std::string const& url, std::shared_ptr<PreparedPage> const& page)
{
    auto tab = make_tab_callbacks(app, prepared_tab_label, url);
    TabCallbacks callbacks;
    callbacks.on_navigation = [guard = std::move(tab.on_navigation), page](std::string const& to) {
        if (!page->loading && to == blank_page)
            return runtime::NavigationDecision::Allow;
        return guard(to);
    };
    callbacks.on_new_window = std::move(tab.on_new_window);
    callbacks.on_page_load = [report = std::move(tab.on_page_load), page](runtime::PageLoadEvent const& event) {
        if (event.url == blank_page)
            return;
        if (event.kind == runtime::PageLoadKind::Committed)
            page->committed_url = event.url;
        report(event);
    };
    return callbacks;
}

bool trusted(std::optional<std::string> const& url)
{
    return url && is_trusted_sign_in_address(*url);
}

} // namespace

void prepare_first_tab(runtime::App const& app, AppConfig const& config)
{
    if (!trusted(config.environment_url) || !trusted(config.last_opened_url) || !check_tab_address(*config.last_opened_url))
        return;
    auto window = app.get_window("main");
    if (!window)
        return;
    (void)app.manage(std::make_shared<PreparedTab>());
    auto prepared = record(app);
    if (!prepared || prepared->current)
        return;

    auto const& url = *config.last_opened_url;
    auto page = std::make_shared<PreparedPage>();
    TabWebviewPlacement placement;
    placement.window_label = "main";
    placement.tab_id = prepared_tab_label;
    placement.url = blank_page;
    // Placed for real when its tab takes it; until then the window's size lets its page
    // lay out near the size it will have.
    auto const size = window->inner_size().value_or(runtime::PhysicalSize {});
    placement.width = size.width;
    placement.height = size.height;
    if (auto added = add_tab_webview(app, placement, prepared_callbacks(app, url, page)); !added) {
        runtime::log::warn(log_target, "[TabWebview] The first tab was not made ahead: " + added.error());
        return;
    }
    prepared->current = Prepared { url, *config.environment_url, std::move(page), 0, prepared->next++ };
    set_deadline(app, *prepared, prepared_sign_in_limit, "the sign-in did not reach the applications page in time");
    runtime::log::info(log_target, "[TabWebview] Made the first tab ahead for " + truncate_url_for_log(url)
            + ", waiting for the sign-in");
}

void prepared_tab_sign_in_document(runtime::App const& app, runtime::PageLoadEvent const& event)
{
    if (event.kind != runtime::PageLoadKind::Committed)
        return;
    with_prepared(app, [&](PreparedTab& prepared) {
        auto& current = *prepared.current;
        // Once signed in, the sign-in view's later pages say nothing of the session.
        if (current.page->loading)
            return;
        if (!is_apps_page_url(event.url))
            return drop(app, prepared, "the sign-in shows " + truncate_url_for_log(event.url) + ", not the applications page");
        auto webview = app.get_webview(prepared_tab_label);
        if (!webview)
            return drop(app, prepared, "its web view has gone");
        current.page->loading = true;
        if (auto navigated = webview->navigate(current.url); !navigated)
            return drop(app, prepared, "it could not load " + truncate_url_for_log(current.url) + ": " + navigated.error());
        set_deadline(app, prepared, prepared_hand_over_limit, "no first tab asked for it in time");
        runtime::log::info(log_target, "[TabWebview] Signed in: the first tab made ahead loads " + truncate_url_for_log(current.url));
    });
}

bool take_prepared_tab(runtime::App const& app, TabWebviewPlacement const& placement)
{
    bool taken = false;
    with_prepared(app, [&](PreparedTab& prepared) {
        // Only the main window's first tab is the one made ahead.
        if (placement.window_label != "main")
            return;
        auto& current = *prepared.current;
        if (!current.page->loading)
            return drop(app, prepared, "a tab was opened before the sign-in reached the applications page");
        if (placement.url != current.url)
            return drop(app, prepared, "the first tab opens " + truncate_url_for_log(placement.url));
        auto script = filled_tab_script(app, placement.tab_id);
        if (!script)
            return drop(app, prepared, script.error());
        auto callbacks = make_tab_callbacks(app, placement.tab_id, current.url, current.page->committed_url);
        runtime::ChildWebviewMove move;
        move.label = placement.tab_id;
        move.on_navigation = std::move(callbacks.on_navigation);
        move.on_new_window = std::move(callbacks.on_new_window);
        move.on_page_load = std::move(callbacks.on_page_load);
        move.document_script = *script;
        auto moved = app.move_child_webview(prepared_tab_label, placement.window_label, std::move(move));
        if (!moved)
            return drop(app, prepared, "it could not become " + placement.tab_id + ": " + moved.error());
        app.cancel_timer(current.deadline);
        prepared.current.reset();
        // The document under way may have started with the script of the label it had: the
        // tab's own script puts its id in and shows the page by the tab's rule. During a load
        // the engine hands it to the new document.
        (void)moved->eval(*script);
        runtime::log::info(log_target, "[TabWebview] " + placement.tab_id + " takes the first tab made ahead");
        taken = true;
    });
    return taken;
}

void prepared_tab_settings_changed(runtime::App const& app, AppConfig const& config)
{
    with_prepared(app, [&](PreparedTab& prepared) {
        auto const& current = *prepared.current;
        if (config.environment_url != current.environment_url || config.last_opened_url != current.url)
            drop(app, prepared, "the settings name another environment or application");
    });
}

void drop_prepared_tab(runtime::App const& app, std::string const& why)
{
    with_prepared(app, [&](PreparedTab& prepared) { drop(app, prepared, why); });
}

} // namespace velk
