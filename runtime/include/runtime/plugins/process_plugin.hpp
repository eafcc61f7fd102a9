#pragma once
// "process": exit {code} ends the application with that code; restart starts the program
// anew in place of the running one (after an update), through the installation's launcher
// so that a newly installed version is the one that starts.

#include "runtime/plugin.hpp"

#include <functional>

namespace runtime {

class ProcessPlugin final : public Plugin {
public:
    // Runs on the main thread just before a restart replaces the program: the program saves
    // what it would otherwise lose (its settings). A failure stops the restart and is the
    // call's error, so that nothing is lost for the sake of a restart.
    using BeforeRestart = std::function<Result<>(App const&)>;

    explicit ProcessPlugin(BeforeRestart before_restart = {});

    [[nodiscard]] std::string_view name() const override { return "process"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;

private:
    BeforeRestart m_before_restart;
};

} // namespace runtime
