#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "tabs/tab_manager.hpp"
#include "tabs/tab_moves.hpp"
#include "window_manager/tab_rules.hpp"
#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> open_tab(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab = TRY(call.tab_config("tabConfig"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::open_tab(*manager, window_id, std::move(tab)));
}

Result<Json> close_tab(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::close_tab(*manager, window_id, tab_id));
}

Result<Json> close_all_tabs(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::close_all_tabs(*manager, window_id));
}

Result<Json> set_active_tab(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::set_active_tab(*manager, window_id, tab_id));
}

Result<Json> update_tab_title(CommandCall const& call)
{
    auto tab_id = TRY(call.string("tabId"));
    auto title = TRY(call.string("title"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::update_tab_title(*manager, tab_id, title));
}

Result<Json> attach_tab(CommandCall const& call)
{
    auto detached_window_id = TRY(call.string("detachedWindowId"));
    auto target_window_id = TRY(call.string("targetWindowId"));
    auto tab = TRY(call.tab_config("tabConfig"));
    auto position = TRY(call.optional_u64("position"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::attach_tab(*manager, detached_window_id, target_window_id, std::move(tab), position));
}

Result<Json> detach_tab(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return Json(TRY(velk::detach_tab(*manager, window_id, tab_id)));
}

Result<Json> reorder_tabs(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto from = TRY(call.u64("from"));
    auto to = TRY(call.u64("to"));
    auto is_right_pane = TRY(call.boolean("isRightPane"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::reorder_pane_tabs(*manager, window_id, from, to, pane_for(is_right_pane)));
}

Result<Json> move_tab_to_pane(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto is_right_pane = TRY(call.boolean("isRightPane"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::move_tab_to_pane(*manager, window_id, tab_id, pane_for(is_right_pane)));
}

Result<Json> update_tab_pane(CommandCall const& call)
{
    auto tab_id = TRY(call.string("tabId"));
    auto is_right_pane = TRY(call.boolean("isRightPane"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::update_tab_pane(*manager, tab_id, pane_for(is_right_pane)));
}

} // namespace velk::handlers
