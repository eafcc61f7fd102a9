#include "config/auto_save.hpp"

#include "config/config_state.hpp"
#include "config/config_store.hpp"

#include "runtime/log.hpp"

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::config";
constexpr std::chrono::milliseconds tick { 1000 };
constexpr std::chrono::seconds minimum_gap { 2 };

} // namespace

void auto_save_loop(runtime::App const& app, Sleeper const& sleep)
{
    while (true) {
        sleep_with(sleep, tick);

        auto state = app.state<ConfigState>();
        if (!state) {
            runtime::log::info(log_target, "[Config] Saver thread exiting: state not available");
            return;
        }
        if (state->shutdown_requested()) {
            runtime::log::info(log_target, "[Config] Saver thread shutting down gracefully");
            return;
        }
        if (!state->is_dirty())
            continue;
        if (state->now() - state->last_save() < minimum_gap)
            continue;

        auto snapshot = state->snapshot();
        if (auto saved = save_config(app, snapshot.config); !saved) {
            runtime::log::error(log_target, "[Config] Auto-save failed: " + saved.error());
            continue;
        }
        state->mark_saved(snapshot);
        runtime::log::info(log_target, "[Config] Auto-saved to disk");
    }
}

} // namespace velk
