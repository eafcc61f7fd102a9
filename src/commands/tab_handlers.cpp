#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "webview/kept_webviews.hpp"
#include "webview/tab_injection.hpp"

#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> open_tab(CommandCall const& call, OpenTabArgs& args)
{
    auto const tab_id = args.tab.id;
    auto opened = args.manager->open_tab(args.window_id, std::move(args.tab));
    if (opened)
        wait_and_inject_tab_script(call.app(), tab_id);
    return null_reply(opened);
}

Result<Json> close_tab(CommandCall const&, WindowTabArgs& args)
{
    return null_reply(args.manager->close_tab(args.window_id, args.tab_id));
}

Result<Json> close_all_tabs(CommandCall const&, WindowArgs& args)
{
    return null_reply(args.manager->close_all_tabs(args.window_id));
}

Result<Json> set_active_tab(CommandCall const&, WindowTabArgs& args)
{
    return null_reply(args.manager->set_active_tab(args.window_id, args.tab_id));
}

Result<Json> update_tab_title(CommandCall const&, TabTitleArgs& args)
{
    return null_reply(args.manager->update_tab_title(args.tab_id, args.title));
}

Result<Json> attach_tab(CommandCall const& call, AttachTabArgs& args)
{
    auto const tab_id = args.tab.id;
    auto attached = args.manager->attach_tab(args.detached_window_id, args.target_window_id, std::move(args.tab), args.position);
    // A web view that came along has the script in its page; otherwise the target window's
    // interface makes the tab a web view of its own.
    if (attached && !tab_webview_kept(call.app(), tab_id))
        wait_and_inject_tab_script(call.app(), tab_id);
    return null_reply(attached);
}

Result<Json> detach_tab(CommandCall const& call, DetachTabArgs& args)
{
    auto label = TRY(args.manager->detach_tab(args.window_id, args.tab_id, args.released_at));
    // The tab goes on under a new id, in its web view that came along with the script in its
    // page, or in one that the new window's interface makes.
    if (auto layout = args.manager->get_window_layout(label))
        for (auto const& moved : layout->tabs)
            if (!tab_webview_kept(call.app(), moved.id))
                wait_and_inject_tab_script(call.app(), moved.id);
    return Json(label);
}

Result<Json> reorder_tabs(CommandCall const&, ReorderTabsArgs& args)
{
    return null_reply(args.manager->reorder_pane_tabs(args.window_id, args.from, args.to, pane_for(args.is_right_pane)));
}

Result<Json> move_tab_to_pane(CommandCall const&, MoveTabToPaneArgs& args)
{
    return null_reply(args.manager->move_tab_to_pane(args.window_id, args.tab_id, pane_for(args.is_right_pane)));
}

Result<Json> update_tab_pane(CommandCall const&, TabPaneArgs& args)
{
    return null_reply(args.manager->update_tab_pane(args.tab_id, pane_for(args.is_right_pane)));
}

} // namespace velk::handlers
