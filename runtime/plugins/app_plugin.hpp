#pragma once
// "plugin:app|version|name|identifier": the running application's identity, from its
// context.

#include "runtime/plugin.hpp"

namespace runtime {

class AppPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "app"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
