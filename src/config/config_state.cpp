/*
 * Holds the settings record with its dirty flag, change count and last save time, each read and
 * written under a mutex. A save copies the record with its count, writes the copy without holding
 * the record's lock, and then uses the count to tell whether the record changed meanwhile.
 */
#include "config/config_state.hpp"

#include <utility>

namespace velk {

ConfigState::ConfigState(AppConfig config, MonotonicClock clock)
    : m_clock(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); }))
    , m_config(std::move(config))
    , m_last_save(m_clock())
{
}

AppConfig ConfigState::config() const
{
    std::lock_guard lock(m_config_mutex);
    return m_config;
}

ConfigSnapshot ConfigState::snapshot() const
{
    // The change count is read while the record is still locked, so it counts exactly the
    // changes the copy contains.
    std::lock_guard config_lock(m_config_mutex);
    // Config lock first, then dirty lock, as in replace; taking them in opposite orders could
    // deadlock.
    std::lock_guard dirty_lock(m_dirty_mutex);
    return ConfigSnapshot { m_config, m_change_count };
}

void ConfigState::replace(AppConfig config)
{
    std::lock_guard config_lock(m_config_mutex);
    m_config = std::move(config);
    std::lock_guard dirty_lock(m_dirty_mutex);
    m_dirty = true;
    ++m_change_count;
}

runtime::Result<> ConfigState::save_with(std::function<runtime::Result<>(AppConfig const&)> const& write,
    std::function<void(ConfigSnapshot const&)> const& when_written)
{
    std::lock_guard save_lock(m_save_mutex);
    auto copy = snapshot();
    // Only the save lock is held during the write, so readers and replace need not wait for it. A
    // failure returns before when_written runs.
    TRY_VOID(write(copy.config));
    if (when_written)
        when_written(copy);
    return {};
}

bool ConfigState::is_dirty() const
{
    std::lock_guard lock(m_dirty_mutex);
    return m_dirty;
}

void ConfigState::mark_saved(ConfigSnapshot const& saved)
{
    {
        std::lock_guard lock(m_dirty_mutex);
        // If the copy was taken at count 5 and replace made it 6 during the write, the flag stays
        // set and the newer record is still due for saving.
        if (m_change_count == saved.change_count)
            m_dirty = false;
    }
    std::lock_guard lock(m_last_save_mutex);
    m_last_save = m_clock();
}

MonotonicTime ConfigState::last_save() const
{
    std::lock_guard lock(m_last_save_mutex);
    return m_last_save;
}

MonotonicTime ConfigState::now() const
{
    return m_clock();
}

} // namespace velk
