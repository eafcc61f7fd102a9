#pragma once
// "plugin:log|log": a page's log record, written through the logging facade with the
// target "webview" (or "webview:" and the page's location).

#include "runtime/log.hpp"
#include "runtime/plugin.hpp"

#include <optional>

namespace runtime {

class LogPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view name() const override { return "log"; }
    bool handle(App const& app, std::string_view command, Invoke& call) override;
};

// The page's level numbers: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
[[nodiscard]] std::optional<log::Level> page_log_level(std::int64_t level);

} // namespace runtime
