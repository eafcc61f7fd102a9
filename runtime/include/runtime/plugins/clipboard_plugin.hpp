#pragma once
// "clipboard-manager": write_text {text} puts text on the system clipboard.

#include "runtime/plugin.hpp"

namespace runtime {

class ClipboardPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "clipboard-manager"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
