#pragma once
// The settings auto-save: a timer on the main loop ticks once a second and, when the record
// holds changes and the last save is at least two seconds old, hands the write to a worker,
// so a burst of changes costs one write and the main thread never waits for the disk. It
// ends at its first tick after shutdown or when no settings state is registered. A save
// that keeps failing is logged once, and again when its cause changes.

#include "runtime/app.hpp"

#include <atomic>
#include <memory>
#include <string>

namespace velk {

class ConfigState;

class AutoSave : public std::enable_shared_from_this<AutoSave> {
public:
    // Sets the first tick one second from now.
    static std::shared_ptr<AutoSave> start(runtime::App const& app);

    // Whether a write is under way on its worker.
    [[nodiscard]] bool writing() const { return m_writing; }

    explicit AutoSave(runtime::App app);

private:
    void schedule();
    void tick();
    void start_write(std::shared_ptr<ConfigState> state);
    void report_failure(std::string const& error);

    runtime::App m_app;
    std::atomic<bool> m_writing { false };
    // The failure last logged, until a save succeeds. Only the one write under way (or,
    // while none is, the tick) touches it; m_writing orders them.
    std::string m_failure;
};

} // namespace velk
