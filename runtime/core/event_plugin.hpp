#pragma once
// "plugin:event|…": the page side of events. listen and unlisten keep the listener table of
// the calling web view; emit and emit_to let pages send events to each other.

#include "runtime/plugin.hpp"

namespace runtime {

class EventPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "event"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

// Event names are letters, digits, "-", "/", ":" and "_", as the page API promises.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

} // namespace runtime
