/*
 * Turns window commands into calls on the window manager or on the calling window. Handlers that
 * take arguments work on the manager and the ids given there, while show_window and
 * toggle_maximize take none and act on the window the call came from.
 */
#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "window_manager/window_commands.hpp"
#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> create_window(CommandCall const&, CreateWindowArgs& args)
{
    // Missing options are passed as a null pointer. Otherwise the pointer refers into args, so it
    // is valid only as long as args is.
    auto parsed = window_options_from_json(args.window_type, args.options ? &*args.options : nullptr);
    return Json(TRY(args.manager->create_window(args.window_type, parsed)));
}

Result<Json> close_window(CommandCall const&, WindowArgs& args)
{
    return null_reply(args.manager->close_window(args.window_id));
}

Result<Json> get_window_layout(CommandCall const&, WindowArgs& args)
{
    // A failed lookup returns here with its error, so only a layout that was found is converted.
    return window_layout_to_json(TRY(args.manager->get_window_layout(args.window_id)));
}

Result<Json> open_settings_window(CommandCall const&, ManagerArgs& args)
{
    return null_reply(open_settings_window_command(*args.manager));
}

Result<Json> open_updater_window(CommandCall const&, ManagerArgs& args)
{
    return null_reply(open_updater_window_command(*args.manager));
}

Result<Json> close_updater_window(CommandCall const&, ManagerArgs& args)
{
    return null_reply(velk::close_updater_window(*args.manager));
}

Result<Json> show_window(CommandCall const& call)
{
    return null_reply(velk::show_window(call.calling_window()));
}

Result<Json> toggle_maximize(CommandCall const& call)
{
    return null_reply(velk::toggle_maximize(call.calling_window()));
}

} // namespace velk::handlers
