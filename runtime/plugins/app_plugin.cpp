#include "plugins/app_plugin.hpp"

#include "runtime/app.hpp"
#include "runtime/context.hpp"

namespace runtime {

bool AppPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    auto const& context = app.context();
    if (command == "version")
        call.responder.resolve(context.version);
    else if (command == "name")
        call.responder.resolve(context.product_name);
    else if (command == "identifier")
        call.responder.resolve(context.identifier);
    else
        return false;
    return true;
}

} // namespace runtime
