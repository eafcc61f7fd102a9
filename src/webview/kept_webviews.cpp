#include "webview/kept_webviews.hpp"

#include "webview/tab_guard.hpp"
#include "webview/tab_injection.hpp"

#include "runtime/json.hpp"
#include "runtime/log.hpp"

#include <chrono>
#include <memory>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::login_webview";

// Long enough for a new window to build its page on a slow machine.
constexpr std::chrono::milliseconds wait_limit = std::chrono::minutes(1);

std::shared_ptr<KeptTabWebviews> records(runtime::App const& app)
{
    if (auto kept = app.state<KeptTabWebviews>())
        return kept;
    // The first move registers the record; of two at once, one registration stands.
    (void)app.manage(std::make_shared<KeptTabWebviews>());
    return app.state<KeptTabWebviews>();
}

// Tells the tab script of the document as it is the id its tab goes by now.
std::string tab_id_script(std::string const& tab_id)
{
    return "window.__VELK_TAB_ID__ = " + runtime::to_json_text(runtime::Json(tab_id)) + ";";
}

void close_if_never_taken(runtime::App const& app, std::string const& tab_id, std::string const& window_label)
{
    auto webview = app.get_webview(tab_id);
    if (!webview || webview->window_label() != window_label)
        return;
    runtime::log::info(log_target, "[TabWebview] Closing " + tab_id + ": the page of " + window_label + " never asked for it");
    // One that is gone already needs no closing.
    (void)webview->close();
}

} // namespace

std::uint64_t KeptTabWebviews::keep(std::string const& tab_id, std::string const& window_label)
{
    std::lock_guard lock(m_mutex);
    auto const number = m_next++;
    m_waits[tab_id] = Wait { window_label, number };
    return number;
}

bool KeptTabWebviews::take(std::string const& tab_id, std::string const& window_label)
{
    std::lock_guard lock(m_mutex);
    auto wait = m_waits.find(tab_id);
    if (wait == m_waits.end() || wait->second.window_label != window_label)
        return false;
    m_waits.erase(wait);
    return true;
}

bool KeptTabWebviews::end(std::string const& tab_id, std::uint64_t number)
{
    std::lock_guard lock(m_mutex);
    auto wait = m_waits.find(tab_id);
    if (wait == m_waits.end() || wait->second.number != number)
        return false;
    m_waits.erase(wait);
    return true;
}

bool KeptTabWebviews::waiting(std::string const& tab_id) const
{
    std::lock_guard lock(m_mutex);
    return m_waits.contains(tab_id);
}

runtime::Result<> keep_tab_webview(runtime::App const& app, std::string const& tab_id, std::string const& window_label,
    std::string const& new_tab_id)
{
    auto script = TRY(filled_tab_script(app, new_tab_id));
    auto webview = app.get_webview(tab_id);
    if (!webview)
        return runtime::fail("Webview not found: " + tab_id);
    // The guard goes on from the document the web view shows.
    auto const address = webview->url().value_or(std::string());
    auto callbacks = make_tab_callbacks(app, new_tab_id, address, address);

    // Recorded first: the window's page may ask as soon as the web view is there.
    auto kept = records(app);
    auto const wait = kept->keep(new_tab_id, window_label);
    runtime::ChildWebviewMove move;
    move.label = new_tab_id;
    move.on_navigation = std::move(callbacks.on_navigation);
    move.on_new_window = std::move(callbacks.on_new_window);
    move.on_page_load = std::move(callbacks.on_page_load);
    move.document_script = std::move(script);
    auto moved = app.move_child_webview(tab_id, window_label, std::move(move));
    if (!moved) {
        kept->end(new_tab_id, wait);
        return runtime::fail("Failed to move webview " + tab_id + ": " + moved.error());
    }
    if (new_tab_id != tab_id)
        // The document's next load sets the id from its document script all the same.
        (void)moved->eval(tab_id_script(new_tab_id));
    runtime::log::info(log_target,
        "[TabWebview] Moved " + tab_id + " with its page to " + window_label + " as " + new_tab_id);

    app.set_timer(wait_limit, [core = std::weak_ptr(app.core()), kept, new_tab_id, window_label, wait] {
        auto alive = core.lock();
        if (alive && kept->end(new_tab_id, wait))
            close_if_never_taken(runtime::App(std::move(alive)), new_tab_id, window_label);
    });
    return {};
}

WindowManager::WebviewKeeper tab_webview_keeper(runtime::App const& app)
{
    return [core = std::weak_ptr(app.core())](std::string const& label, std::string const& window,
               std::string const& new_label) -> runtime::Result<> {
        auto alive = core.lock();
        if (!alive)
            return runtime::fail("the application is no longer running");
        return keep_tab_webview(runtime::App(std::move(alive)), label, window, new_label);
    };
}

bool take_kept_tab_webview(runtime::App const& app, std::string const& tab_id, std::string const& window_label)
{
    auto kept = app.state<KeptTabWebviews>();
    return kept && kept->take(tab_id, window_label);
}

bool tab_webview_kept(runtime::App const& app, std::string const& tab_id)
{
    auto kept = app.state<KeptTabWebviews>();
    return kept && kept->waiting(tab_id);
}

} // namespace velk
