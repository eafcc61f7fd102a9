#pragma once
// "dialog": native message boxes over the calling window. message {title?, message, kind?}
// answers null once closed; ask and confirm {title?, message} answer true for Yes or OK.
// Its page script makes alert() show the native message box (without waiting for it) and
// confirm() answer through a promise.

#include "runtime/plugin.hpp"

namespace runtime {

class DialogPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "dialog"; }
    [[nodiscard]] std::string page_script() const override;
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
