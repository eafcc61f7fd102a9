#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "tabs/tab_manager.hpp"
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

} // namespace velk::handlers
