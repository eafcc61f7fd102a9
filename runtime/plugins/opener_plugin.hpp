#pragma once
// "plugin:opener|open_url": hands an address to the system's default handler.
//
// Threat: a page making the system open a local file, a custom-scheme handler or a
// program. Only https, mailto and tel addresses are handed on.

#include "runtime/plugin.hpp"

#include <string_view>

namespace runtime {

class OpenerPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "opener"; }
    // Sends links meant for a new window (target "_blank", or clicked with Ctrl or Shift)
    // to the system's handler instead of the web view.
    [[nodiscard]] std::string page_script() const override;
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

// True for an https:, mailto: or tel: address (scheme case-insensitive) without control
// characters.
[[nodiscard]] bool may_open_url(std::string_view url);

} // namespace runtime
