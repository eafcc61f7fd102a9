#include "runtime/plugins/autostart_plugin.hpp"

#include "runtime/app.hpp"
#include "runtime/system.hpp"

namespace runtime {

bool AutostartPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    auto& system = app.system();
    if (command == "enable")
        call.responder.settle(system.enable_autostart({}));
    else if (command == "disable")
        call.responder.settle(system.disable_autostart());
    else if (command == "is_enabled")
        call.responder.settle(system.is_autostart_enabled());
    else
        return false;
    return true;
}

} // namespace runtime
