#pragma once
// "autostart": enable, disable and is_enabled for starting the program when the user logs
// in, with no extra launch arguments.

#include "runtime/plugin.hpp"

namespace runtime {

class AutostartPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "autostart"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
