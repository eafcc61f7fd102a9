/*
 * Lets pages turn the program's autostart on and off and ask whether it is on. The handlers hold
 * no state of their own: each forwards to the App's system object and returns its Result
 * unchanged, so errors from the system layer are passed on as they are.
 */
#include "runtime/plugins/autostart_plugin.hpp"

#include "plugins/plugin_commands.hpp"

#include "runtime/app.hpp"
#include "runtime/system.hpp"

namespace runtime {

namespace {

Result<> enable(AutostartPlugin&, App const& app, Invoke const&, NoArgs const&)
{
    return app.system().enable_autostart({});
}

Result<> disable(AutostartPlugin&, App const& app, Invoke const&, NoArgs const&)
{
    return app.system().disable_autostart();
}

Result<bool> is_enabled(AutostartPlugin&, App const& app, Invoke const&, NoArgs const&)
{
    return app.system().is_autostart_enabled();
}

constexpr PluginCommand<AutostartPlugin> commands[] = {
    command<enable>("enable"),
    command<disable>("disable"),
    command<is_enabled>("is_enabled"),
};

} // namespace

bool AutostartPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<AutostartPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
