/*
 * Answers a page's questions about the running application. Each handler copies one field of the
 * App's context into a JSON value, the table ties the handlers to the command names pages use, and
 * AppPlugin::handle passes that table to answer_command. No state is kept between calls.
 */
#include "plugins/app_plugin.hpp"

#include "plugins/plugin_commands.hpp"

#include "runtime/app.hpp"
#include "runtime/context.hpp"

namespace runtime {

namespace {

Result<Json> version(AppPlugin&, App const& app, Invoke const&, NoArgs const&)
{
    return Json(app.context().version);
}

Result<Json> product_name(AppPlugin&, App const& app, Invoke const&, NoArgs const&)
{
    return Json(app.context().product_name);
}

Result<Json> identifier(AppPlugin&, App const& app, Invoke const&, NoArgs const&)
{
    return Json(app.context().identifier);
}

constexpr PluginCommand<AppPlugin> commands[] = {
    command<version>("version"),
    command<product_name>("name"),
    command<identifier>("identifier"),
};

} // namespace

bool AppPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    return answer_command<AppPlugin>(commands, *this, app, command, call);
}

} // namespace runtime
