#include "config/auto_save.hpp"

#include "config/config_saver.hpp"
#include "config/config_state.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::config";
constexpr std::chrono::milliseconds tick_interval { 1000 };
constexpr std::chrono::seconds minimum_gap { 2 };

} // namespace

AutoSave::AutoSave(runtime::App app)
    : m_app(std::move(app))
{
}

std::shared_ptr<AutoSave> AutoSave::start(runtime::App const& app)
{
    auto saver = std::make_shared<AutoSave>(app);
    saver->schedule();
    return saver;
}

void AutoSave::schedule()
{
    m_app.set_timer(tick_interval, [self = shared_from_this()] { self->tick(); });
}

void AutoSave::tick()
{
    auto state = m_app.state<ConfigState>();
    if (!state) {
        runtime::log::info(log_target, "[Config] Saver thread exiting: state not available");
        return;
    }
    if (state->shutdown_requested()) {
        runtime::log::info(log_target, "[Config] Saver thread shutting down gracefully");
        return;
    }
    // While a write is under way the ticks only wait for it.
    if (!m_writing && state->is_dirty() && state->now() - state->last_save() >= minimum_gap)
        start_write(std::move(state));
    schedule();
}

void AutoSave::start_write(std::shared_ptr<ConfigState> state)
{
    m_writing = true;
    auto started = m_app.start_worker([self = shared_from_this(), state](std::stop_token) {
        if (auto saved = save_current_config(self->m_app, *state, MarkSaved::Yes); saved) {
            self->m_failure.clear();
            runtime::log::info(log_target, "[Config] Auto-saved to disk");
        } else {
            self->report_failure(saved.error());
        }
        self->m_writing = false;
    });
    if (!started) {
        m_writing = false;
        report_failure(started.error());
    }
}

void AutoSave::report_failure(std::string const& error)
{
    // The save is tried again every tick for as long as it fails; the log says so once, and
    // again when the cause changes, rather than a line a second.
    if (error == m_failure)
        return;
    m_failure = error;
    runtime::log::error(log_target, "[Config] Auto-save failed: " + error);
}

} // namespace velk
