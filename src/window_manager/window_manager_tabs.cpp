#include "window_manager/window_manager.hpp"

#include "runtime/log.hpp"
#include "window_manager/tab_events.hpp"

#include <fmt/format.h>

#include <chrono>

// The tab operations of WindowManager: each one change of the model, then its effects.

namespace velk {

using runtime::Result;

namespace {

constexpr char const tabs_target[] = "app_lib::tabs";

void log_tab_opening_done()
{
    runtime::log::info(tabs_target, "[TabManager] Tab opening operation completed");
}

// Where the pointer lands in a detached window opened at a release point: on the grip at
// the left end of its title bar, from which the tab can be dragged straight back.
constexpr runtime::LogicalPosition detached_grip { 24, 20 };

WindowOptions detached_window_options(std::string const& tab_title, std::optional<runtime::LogicalPosition> released_at)
{
    WindowOptions options;
    if (released_at)
        options.position = runtime::LogicalPosition { released_at->x - detached_grip.x, released_at->y - detached_grip.y };
    options.url = "/window";
    options.title = window_title_for(tab_title);
    options.width = 1200;
    options.height = 800;
    options.fullscreen = false;
    return options;
}

// The address the tab's web view shows now, when it can be read.
std::optional<std::string> live_address(runtime::App const& app, std::string const& tab_id)
{
    if (auto webview = app.get_webview(tab_id)) {
        if (auto url = webview->url())
            return *url;
    }
    return std::nullopt;
}

} // namespace

Result<> WindowManager::open_tab(std::string const& window_id, TabConfig tab)
{
    auto result = change([&](WindowModel& model) { return model.open_tab(window_id, std::move(tab)); });
    // The page script of the new tab is injected once its web view exists; that waiting
    // belongs to the tab web views and is not started here.
    log_tab_opening_done();
    return result;
}

Result<> WindowManager::close_tab(std::string const& window_id, std::string const& tab_id)
{
    return change([&](WindowModel& model) { return model.close_tab(window_id, tab_id); });
}

Result<> WindowManager::close_all_tabs(std::string const& window_id)
{
    return change([&](WindowModel& model) { return model.close_all_tabs(window_id); });
}

Result<> WindowManager::set_active_tab(std::string const& window_id, std::string const& tab_id)
{
    return change([&](WindowModel& model) { return model.set_active_tab(window_id, tab_id); });
}

Result<> WindowManager::update_tab_title(std::string const& tab_id, std::string const& title)
{
    return change([&](WindowModel& model) { return model.update_tab_title(tab_id, title); });
}

Result<> WindowManager::set_tab_current_url(std::string const& window_id, std::string const& tab_id, std::string const& url)
{
    return change([&](WindowModel& model) { return model.set_tab_current_url(window_id, tab_id, url); });
}

Result<> WindowManager::reorder_pane_tabs(std::string const& window_id, std::uint64_t from, std::uint64_t to, Pane pane)
{
    return change([&](WindowModel& model) { return model.reorder_pane_tabs(window_id, from, to, pane); });
}

Result<> WindowManager::move_tab_to_pane(std::string const& window_id, std::string const& tab_id, Pane target)
{
    return change([&](WindowModel& model) { return model.move_tab_to_pane(window_id, tab_id, target); });
}

Result<> WindowManager::update_tab_pane(std::string const& tab_id, Pane pane)
{
    return change([&](WindowModel& model) { return model.update_tab_pane(tab_id, pane); });
}

std::string WindowManager::new_tab_id() const
{
    // "tab_" and the Unix time in milliseconds. Two detaches within one millisecond would
    // otherwise share an id, and with it the label of their web views, so a taken id moves
    // on to the next millisecond.
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                   .count();
    auto id = fmt::format("tab_{}", now);
    std::lock_guard lock(m_mutex);
    while (m_model.find_tab(id) != nullptr)
        id = fmt::format("tab_{}", ++now);
    return id;
}

Result<std::string> WindowManager::detach_tab(std::string const& window_id, std::string const& tab_id,
    std::optional<runtime::LogicalPosition> released_at)
{
    TabConfig tab;
    {
        std::lock_guard lock(m_mutex);
        tab = TRY(m_model.detachable_tab(window_id, tab_id));
    }
    auto const address = live_address(m_app, tab_id).value_or(tab.current_url.value_or(tab.url));
    // The window comes first: when it cannot be built, the tab has not moved yet.
    auto label = TRY(create_window("detached", detached_window_options(tab.title, released_at)));

    auto moved = std::move(tab);
    moved.id = new_tab_id();
    moved.url = address;
    moved.current_url = address;
    moved.active = true;
    moved.is_right_pane = false;
    Result<Effects> effects;
    {
        std::lock_guard lock(m_mutex);
        effects = m_model.detach_tab(window_id, tab_id, label, std::move(moved));
    }
    log_tab_opening_done();
    if (!effects) {
        // The tab was closed or moved meanwhile; the window built for it goes again.
        (void)close_window(label);
        return std::unexpected(effects.error());
    }
    TRY_VOID(apply(*effects));
    return label;
}

Result<> WindowManager::attach_tab(std::string const& source, std::string const& target, TabConfig tab,
    std::optional<std::uint64_t> position)
{
    if (auto webview = m_app.get_webview(tab.id)) {
        if (auto url = webview->url()) {
            tab.url = *url;
            tab.current_url = *url;
        } else {
            runtime::log::warn(tabs_target, fmt::format("Failed to get current URL for tab {}: {}", tab.id, url.error()));
        }
    }
    auto result = change([&](WindowModel& model) { return model.attach_tab(source, target, std::move(tab), position); });
    log_tab_opening_done();
    return result;
}

} // namespace velk
