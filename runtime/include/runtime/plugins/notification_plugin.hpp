#pragma once
// "notification": pages do not show notifications of their own. Its page script replaces
// the page's Notification with one whose requests go to this plugin, which refuses them;
// the shell notifies natively instead.

#include "runtime/plugin.hpp"

namespace runtime {

class NotificationPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "notification"; }
    [[nodiscard]] std::string page_script() const override;
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

} // namespace runtime
