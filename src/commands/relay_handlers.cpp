#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "commands/caller_policy.hpp"

#include "integration/relays.hpp"
#include "navigation/navigation_relays.hpp"
#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<> admit(CommandCall const& call, PageAction action)
{
    if (is_shell_page(call.caller()))
        return {};
    return admit_page_action(call.app(), call.caller().webview_label, action);
}

// Integration and navigation relays.

Result<Json> close_all_detached_windows(CommandCall const& call)
{
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(velk::close_all_detached_windows(*manager));
}

Result<Json> show_notification(CommandCall const& call)
{
    auto title = TRY(call.string("title"));
    auto state = TRY(call.string("state"));
    TRY_VOID(admit(call, PageAction::Notification));
    return null_reply(velk::show_notification(call.app(), title, state));
}

Result<Json> send_subscription_list(CommandCall const& call)
{
    auto subscriptions = TRY(call.string("subscriptions"));
    return null_reply(velk::send_subscription_list(call.app(), subscriptions));
}

Result<Json> emit_open_new_tab(CommandCall const& call)
{
    auto url = TRY(call.string("url"));
    return null_reply(velk::emit_open_new_tab(call.app(), url));
}

Result<Json> emit_open_external_url(CommandCall const& call)
{
    auto url = TRY(call.string("url"));
    TRY_VOID(admit(call, PageAction::ExternalUrl));
    return null_reply(velk::emit_open_external_url(call.app(), url));
}

Result<Json> check_oauth_redirect(CommandCall const& call)
{
    auto url = TRY(call.string("url"));
    auto reached = TRY(velk::check_oauth_redirect(call.app(), url));
    return reached ? Json(*reached) : Json(nullptr);
}

Result<Json> get_current_url(CommandCall const& call)
{
    auto window_id = TRY(call.string("windowId"));
    auto tab_id = TRY(call.string("tabId"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return Json(TRY(velk::get_current_url(call.app(), *manager, window_id, tab_id)));
}

Result<Json> generate_deep_link(CommandCall const& call)
{
    auto tab = TRY(call.tab_config("tabConfig"));
    return Json(velk::generate_deep_link(tab));
}

} // namespace velk::handlers
