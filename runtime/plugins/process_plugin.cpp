#include "runtime/plugins/process_plugin.hpp"

#include "plugins/plugin_commands.hpp"
#include "runtime/app.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <limits>

namespace runtime {

namespace {

struct ExitArgs {
    std::int64_t code { 0 };
    static constexpr reader::Field<ExitArgs> fields[] = { reader::member<&ExitArgs::code>("code") };
};

} // namespace

ProcessPlugin::ProcessPlugin(BeforeRestart before_restart)
    : m_before_restart(std::move(before_restart))
{
}

bool ProcessPlugin::handle(App const& app, std::string_view requested, Invoke& call)
{
    // The rows are written here, where their handlers may use the plugin's own members.
    static constexpr auto on_exit = [](ProcessPlugin&, App const& app, Invoke& call, ExitArgs const& args) {
        if (args.code < std::numeric_limits<int>::min() || args.code > std::numeric_limits<int>::max()) {
            call.responder.reject(reader::invalid_args("exit", "code",
                fmt::format("invalid value: integer `{}`, expected i32", args.code)));
            return;
        }
        // The reply goes out before the loop ends; the page may never see it.
        call.responder.resolve(nullptr);
        app.exit(static_cast<int>(args.code));
    };
    static constexpr auto on_restart = [](ProcessPlugin& self, App const& app, Invoke const&, NoArgs const&) -> Result<> {
        if (self.m_before_restart) {
            if (auto prepared = self.m_before_restart(app); !prepared)
                return fail("Failed to restart: " + prepared.error());
        }
        // Returns only when the new start could not be made.
        return app.system().restart();
    };
    static constexpr PluginCommand<ProcessPlugin> commands[] = {
        command<on_exit>("exit"),
        command<on_restart>("restart"),
    };
    return answer_command<ProcessPlugin>(commands, *this, app, requested, call);
}

} // namespace runtime
