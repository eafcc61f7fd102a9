#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "window_manager/window_commands.hpp"
#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> create_window(CommandCall const& call)
{
    auto window_type = TRY(call.string("windowType"));
    auto options = TRY(call.optional_value("options"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    auto parsed = window_options_from_json(window_type, options ? &*options : nullptr);
    return Json(TRY(manager->create_window(window_type, parsed)));
}

Result<Json> close_window(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(manager->close_window(window_id));
}

Result<Json> get_window_layout(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return window_layout_to_json(TRY(manager->get_window_layout(window_id)));
}

Result<Json> open_settings_window(CommandCall const& call)
{
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(open_settings_window_command(*manager));
}

Result<Json> open_updater_window(CommandCall const& call)
{
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(open_updater_window_command(*manager));
}

Result<Json> close_updater_window(CommandCall const& call)
{
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::close_updater_window(*manager));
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
