#pragma once
// "process": exit {code} ends the application with that code; restart starts the program
// anew in place of the running one (after an update).

#include "runtime/plugin.hpp"

namespace runtime {

class ProcessPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "process"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
