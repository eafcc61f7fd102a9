#include "commands/caller_policy.hpp"
#include "commands/command_events.hpp"
#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "webview/tab_fanout.hpp"
#include "webview/tab_injection.hpp"
#include "webview/tab_webview.hpp"
#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

// Tab web views.

Result<Json> create_tab_webview(CommandCall const& call, CreateTabWebviewArgs& args)
{
    TabWebviewPlacement placement;
    placement.window_label = std::move(args.window_label);
    placement.tab_id = std::move(args.tab_id);
    placement.url = std::move(args.url);
    placement.x = args.x;
    placement.y = args.y;
    placement.width = args.width;
    placement.height = args.height;
    return null_reply(velk::create_tab_webview(call.app(), placement));
}

Result<Json> inject_webview_script(CommandCall const& call, InjectScriptArgs& args)
{
    return null_reply(velk::inject_webview_script(call.app(), args.tab_id, args.script));
}

Result<Json> request_reinject_scripts(CommandCall const& call, TabArgs& args)
{
    return null_reply(velk::request_reinject_scripts(call.app(), args.tab_id));
}

Result<Json> get_webview_url(CommandCall const& call, WebviewArgs& args)
{
    return Json(TRY(velk::get_webview_url(call.app(), args.webview_id)));
}

Result<Json> change_webview_themes(CommandCall const& call, ThemeArgs& args)
{
    return null_reply(velk::change_webview_themes(call.app(), *args.manager, args.theme));
}

Result<Json> show_webview(CommandCall const& call, ShowWebviewArgs& args)
{
    // A tab's page asks to be shown once each of its documents has rendered; one in a tab
    // behind another (it reloaded, or a script sent it elsewhere) waits until the user
    // switches to it, when the interface shows it, instead of covering the tab in front.
    if (!is_shell_page(call.caller())) {
        auto tab = args.manager->find_tab(args.webview_id);
        if (tab && !tab->active)
            return Json(nullptr);
    }
    return null_reply(velk::show_webview(call.app(), args.webview_id));
}

Result<Json> close_share_dialog_on_webview_click(CommandCall const& call)
{
    if (auto emitted = call.app().emit(std::string(close_share_dialog.name), nullptr); !emitted)
        return runtime::fail(emitted.error());
    return Json(nullptr);
}

Result<Json> set_focused_webview(CommandCall const& call, TabArgs& args)
{
    // The focus says where shortcuts and drops go: a page kept out of sight behind the tab
    // the user works in may not claim it.
    if (!is_shell_page(call.caller())) {
        auto own = call.app().get_webview(call.caller().webview_label);
        if (!own || !own->is_visible().value_or(false))
            return runtime::fail("Webview " + call.caller().webview_label + " is not shown");
    }
    args.manager->set_focused_tab_id(std::move(args.tab_id));
    return Json(nullptr);
}

Result<Json> show_zoom_indicator(CommandCall const& call, ZoomArgs& args)
{
    return null_reply(velk::show_zoom_indicator(call.app(), *args.manager, args.level));
}

Result<Json> refresh_webview(CommandCall const& call, WebviewArgs& args)
{
    return null_reply(velk::refresh_webview(call.app(), args.webview_id));
}

Result<Json> navigate_webview(CommandCall const& call, NavigateWebviewArgs& args)
{
    if (args.action.type == NavigationAction::Type::Url)
        return null_reply(velk::navigate_webview_to(call.app(), args.webview_id, args.action.value));
    return null_reply(velk::navigate_webview_direction(call.app(), args.webview_id, args.action.value));
}

Result<Json> inject_toggle_maximize(CommandCall const& call, ManagerArgs& args)
{
    return null_reply(velk::inject_toggle_maximize(call.app(), *args.manager));
}

} // namespace velk::handlers
