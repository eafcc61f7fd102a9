#pragma once
// The managed settings state: the current record, whether it holds unsaved changes, when
// the last save succeeded, and the shutdown flag. Each cell has its own lock; the only
// nesting is record before dirty flag. A fourth lock orders the saves: it is taken before
// the others and held while a copy is written. Safe from any thread.

#include "config/app_config.hpp"

#include "runtime/result.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace velk {

using MonotonicTime = std::chrono::steady_clock::time_point;
// The monotonic clock the state reads; tests give a manual one.
using MonotonicClock = std::function<MonotonicTime()>;

// A copy of the record and the number of changes it includes. A save that succeeds passes
// the count back to mark_saved, so a change that arrived after the copy stays dirty.
struct ConfigSnapshot {
    AppConfig config;
    std::uint64_t change_count { 0 };
};

class ConfigState {
public:
    // Dirty false, last save now, shutdown false.
    explicit ConfigState(AppConfig config, MonotonicClock clock = {});

    [[nodiscard]] AppConfig config() const;
    [[nodiscard]] ConfigSnapshot snapshot() const;
    // Replaces the whole record and marks it dirty.
    void replace(AppConfig config);

    // Copies the record and hands the copy to `write`, both under the save lock, so that
    // saves from several threads land on disk in the order their copies were taken: an
    // older copy never replaces a newer one. On success `when_written` (if given) runs
    // with the copy, still under the save lock.
    runtime::Result<> save_with(std::function<runtime::Result<>(AppConfig const&)> const& write,
        std::function<void(ConfigSnapshot const&)> const& when_written = {});

    [[nodiscard]] bool is_dirty() const;
    // Clears the dirty flag unless a change arrived after `saved` was taken, then sets the
    // time of the last save to now.
    void mark_saved(ConfigSnapshot const& saved);
    [[nodiscard]] MonotonicTime last_save() const;

    void request_shutdown() { m_shutdown.store(true); }
    [[nodiscard]] bool shutdown_requested() const { return m_shutdown.load(); }

    [[nodiscard]] MonotonicTime now() const;

private:
    MonotonicClock m_clock;

    std::mutex m_save_mutex;

    mutable std::mutex m_config_mutex;
    AppConfig m_config;

    mutable std::mutex m_dirty_mutex;
    bool m_dirty { false };
    std::uint64_t m_change_count { 0 };

    mutable std::mutex m_last_save_mutex;
    MonotonicTime m_last_save;

    std::atomic<bool> m_shutdown { false };
};

// The names the rest of the shell uses.
[[nodiscard]] inline AppConfig get_config(ConfigState const& state) { return state.config(); }
[[nodiscard]] inline bool is_config_dirty(ConfigState const& state) { return state.is_dirty(); }
inline void mark_config_saved(ConfigState& state, ConfigSnapshot const& saved) { state.mark_saved(saved); }

} // namespace velk
