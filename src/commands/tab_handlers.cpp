#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "webview/kept_webviews.hpp"
#include "webview/tab_injection.hpp"

#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> open_tab(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab = TRY(call.tab_config("tabConfig"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    auto const tab_id = tab.id;
    auto opened = manager->open_tab(window_id, std::move(tab));
    if (opened)
        wait_and_inject_tab_script(call.app(), tab_id);
    return null_reply(opened);
}

Result<Json> close_tab(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(manager->close_tab(window_id, tab_id));
}

Result<Json> close_all_tabs(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(manager->close_all_tabs(window_id));
}

Result<Json> set_active_tab(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(manager->set_active_tab(window_id, tab_id));
}

Result<Json> update_tab_title(CommandCall const& call)
{
    auto tab_id = TRY(call.string("tabId"));
    auto title = TRY(call.string("title"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(manager->update_tab_title(tab_id, title));
}

Result<Json> attach_tab(CommandCall const& call)
{
    auto detached_window_id = TRY(call.string("detachedWindowId"));
    auto target_window_id = TRY(call.string("targetWindowId"));
    auto tab = TRY(call.tab_config("tabConfig"));
    auto position = TRY(call.optional_u64("position"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    auto const tab_id = tab.id;
    auto attached = manager->attach_tab(detached_window_id, target_window_id, std::move(tab), position);
    // A web view that came along has the script in its page; otherwise the target window's
    // interface makes the tab a web view of its own.
    if (attached && !tab_webview_kept(call.app(), tab_id))
        wait_and_inject_tab_script(call.app(), tab_id);
    return null_reply(attached);
}

Result<Json> detach_tab(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto released_at = TRY(call.optional_position("screenPosition"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    auto label = TRY(manager->detach_tab(window_id, tab_id, released_at));
    // The tab goes on under a new id, in its web view that came along with the script in its
    // page, or in one that the new window's interface makes.
    if (auto layout = manager->get_window_layout(label))
        for (auto const& moved : layout->tabs)
            if (!tab_webview_kept(call.app(), moved.id))
                wait_and_inject_tab_script(call.app(), moved.id);
    return Json(label);
}

Result<Json> reorder_tabs(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto from = TRY(call.u64("from"));
    auto to = TRY(call.u64("to"));
    auto is_right_pane = TRY(call.boolean("isRightPane"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(manager->reorder_pane_tabs(window_id, from, to, pane_for(is_right_pane)));
}

Result<Json> move_tab_to_pane(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto is_right_pane = TRY(call.boolean("isRightPane"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(manager->move_tab_to_pane(window_id, tab_id, pane_for(is_right_pane)));
}

Result<Json> update_tab_pane(CommandCall const& call)
{
    auto tab_id = TRY(call.string("tabId"));
    auto is_right_pane = TRY(call.boolean("isRightPane"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(manager->update_tab_pane(tab_id, pane_for(is_right_pane)));
}

} // namespace velk::handlers
