/*
 * Opens the settings and updater windows, either through a task posted from setup or when "main"
 * is created. While waiting, the creation event and the deadline compete: the first to come clears
 * the waiting flag, and the other then does nothing. start() must come first, since it supplies
 * the window manager.
 */
#include "lib/precreate.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib";
// As long as forty looks half a second apart would wait.
constexpr std::chrono::milliseconds wait_for_main { 20000 };

} // namespace

void WindowPrecreation::start(std::shared_ptr<WindowManager> window_manager)
{
    m_window_manager = std::move(window_manager);
    auto const& app = m_window_manager->app_handle();
    // The posted task holds a shared pointer to this object, so it stays alive until the task has
    // run.
    if (app.get_window("main")) {
        // After setup has returned, as a thread started at its end would.
        app.post([self = shared_from_this()] { self->precreate(); });
        return;
    }
    m_waiting = true;
    m_deadline = app.set_timer(wait_for_main, [self = shared_from_this()] { self->give_up(); });
}

void WindowPrecreation::on_window_event(runtime::Window const& window, runtime::WindowEvent const& event)
{
    // The flag is false until start() has run, so an earlier event returns here before the still
    // empty window manager is used.
    if (!m_waiting || event.kind != runtime::WindowEventKind::Created || window.label() != "main")
        return;
    // Cleared before the windows are opened, so a later "main" does not open them again.
    m_waiting = false;
    m_window_manager->app_handle().cancel_timer(m_deadline);
    precreate();
}

void WindowPrecreation::give_up()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    runtime::log::warn(log_target, "[Setup] Main window not ready after 20 seconds, skipping window pre-creation");
}

void WindowPrecreation::precreate()
{
    if (auto opened = m_window_manager->open_settings_window(); opened)
        runtime::log::info(log_target, "[Setup] Settings window pre-created successfully");
    else
        runtime::log::error(log_target, "[Setup] Failed to pre-create settings window: " + opened.error());
    // Tried even when the settings window failed, as neither depends on the other.
    if (auto opened = m_window_manager->open_updater_window(); opened)
        runtime::log::info(log_target, "[Setup] Updater window pre-created successfully");
    else
        runtime::log::error(log_target, "[Setup] Failed to pre-create updater window: " + opened.error());
}

} // namespace velk
