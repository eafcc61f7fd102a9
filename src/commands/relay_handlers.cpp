/*
 * Forwards page commands to the integration, navigation and window functions outside this
 * namespace and turns their results into JSON replies. Handlers that call admit do so first, so a
 * refusal ends the call before the relay runs. Relays with nothing to return go through
 * null_reply; the others wrap their value in Json themselves.
 */
#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "commands/caller_policy.hpp"

#include "integration/relays.hpp"
#include "navigation/navigation_relays.hpp"
#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

// A shell page passes without a check. For another caller admit_page_action decides, going by the
// label of the calling web view and not by anything in the command's arguments.
Result<> admit(CommandCall const& call, PageAction action)
{
    if (is_shell_page(call.caller()))
        return {};
    return admit_page_action(call.app(), call.caller().webview_label, action);
}

// Integration and navigation relays.

Result<Json> close_all_detached_windows(CommandCall const&, ManagerArgs& args)
{
    return null_reply(velk::close_all_detached_windows(*args.manager));
}

Result<Json> show_notification(CommandCall const& call, NotificationArgs& args)
{
    TRY_VOID(admit(call, PageAction::Notification));
    // The velk:: prefix matters: inside handlers the bare name finds this handler first.
    return null_reply(velk::show_notification(call.app(), args.title, args.state));
}

Result<Json> send_subscription_list(CommandCall const& call, SubscriptionListArgs& args)
{
    return null_reply(velk::send_subscription_list(call.app(), args.subscriptions));
}

Result<Json> emit_open_new_tab(CommandCall const& call, UrlArgs& args)
{
    return null_reply(velk::emit_open_new_tab(call.app(), args.url));
}

Result<Json> emit_open_external_url(CommandCall const& call, UrlArgs& args)
{
    TRY_VOID(admit(call, PageAction::ExternalUrl));
    return null_reply(velk::emit_open_external_url(call.app(), args.url));
}

Result<Json> check_oauth_redirect(CommandCall const& call, UrlArgs& args)
{
    auto reached = TRY(velk::check_oauth_redirect(call.app(), args.url));
    // An empty result is a success and is answered with null, so the page can tell it from a
    // failure, which TRY has already returned.
    return reached ? Json(*reached) : Json(nullptr);
}

Result<Json> get_current_url(CommandCall const& call, WindowTabArgs& args)
{
    return Json(TRY(velk::get_current_url(call.app(), *args.manager, args.window_id, args.tab_id)));
}

Result<Json> generate_deep_link(CommandCall const&, DeepLinkArgs& args)
{
    return Json(velk::generate_deep_link(args.tab));
}

} // namespace velk::handlers
