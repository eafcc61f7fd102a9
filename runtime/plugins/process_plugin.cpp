#include "runtime/plugins/process_plugin.hpp"

#include "plugins/plugin_args.hpp"
#include "runtime/app.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <limits>

namespace runtime {

ProcessPlugin::ProcessPlugin(BeforeRestart before_restart)
    : m_before_restart(std::move(before_restart))
{
}

bool ProcessPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    if (command == "exit") {
        PluginArgs args(call, command);
        auto code = args.integer("code");
        if (code && (*code < std::numeric_limits<int>::min() || *code > std::numeric_limits<int>::max()))
            code = fail(args.error("code", fmt::format("invalid value: integer `{}`, expected i32", *code)));
        if (!code) {
            call.responder.reject(code.error());
            return true;
        }
        // The reply goes out before the loop ends; the page may never see it.
        call.responder.resolve(nullptr);
        app.exit(static_cast<int>(*code));
        return true;
    }
    if (command == "restart") {
        if (m_before_restart) {
            if (auto prepared = m_before_restart(app); !prepared) {
                call.responder.reject("Failed to restart: " + prepared.error());
                return true;
            }
        }
        // Returns only when the new start could not be made.
        call.responder.settle(app.system().restart());
        return true;
    }
    return false;
}

} // namespace runtime
