#pragma once
// "plugin:window|…": the page's window operations. Every command takes an optional
// `label`; without it the command acts on the caller's own window.

#include "runtime/plugin.hpp"

namespace runtime {

class WindowPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "window"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
