/*
 * Carries the sign-in commands from the pages to the login web view and to the relays that belong
 * to signing in. Creating the web view gathers the arguments into a placement and hooks the
 * prepared tab into its document events; the other handlers pass their arguments on unchanged.
 * Failures come back as the reply's error, and commands without a result answer null.
 */
#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "integration/relays.hpp"
#include "login_webview/login_commands.hpp"
#include "webview/prepared_tab.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

// Sign-in web view.

Result<Json> create_login_webview(CommandCall const& call, CreateLoginWebviewArgs& args)
{
    LoginWebviewPlacement placement;
    // The strings are moved out of args, so from here on they must be read from placement.
    placement.window_label = std::move(args.window_label);
    placement.initial_url = std::move(args.initial_url);
    placement.x = args.x;
    placement.y = args.y;
    placement.width = args.width;
    placement.height = args.height;
    // A returning user's first tab, made ahead, loads once the session proves good.
    placement.also_on_document = [core = std::weak_ptr(call.app().core())](runtime::PageLoadEvent const& event) {
        // The callback may outlive this call, so it holds the app core weakly and does not keep it
        // alive. If the core is gone when a document event arrives, the event is dropped;
        // otherwise the lock keeps the core alive for the length of the call.
        if (auto alive = core.lock())
            prepared_tab_sign_in_document(runtime::App(std::move(alive)), event);
    };
    return null_reply(velk::create_login_webview(call.app(), placement));
}

Result<Json> navigate_login_webview(CommandCall const& call, UrlArgs& args)
{
    return null_reply(velk::navigate_login_webview(call.app(), args.url));
}

Result<Json> navigate_login_callback(CommandCall const& call, CallbackArgs& args)
{
    return null_reply(velk::navigate_login_callback(call.app(), args.callback_url));
}

Result<Json> navigate_tab_callback(CommandCall const& call, TabCallbackArgs& args)
{
    return null_reply(velk::navigate_tab_callback(call.app(), args.tab_id, args.callback_url));
}

Result<Json> show_login_webview(CommandCall const& call)
{
    return null_reply(velk::show_login_webview(call.app()));
}

Result<Json> hide_login_webview(CommandCall const& call)
{
    return null_reply(velk::hide_login_webview(call.app()));
}

Result<Json> close_login_webview(CommandCall const& call)
{
    return null_reply(velk::close_login_webview(call.app()));
}

Result<Json> get_login_redirect_state(CommandCall const& call)
{
    auto state = velk::get_login_redirect_state(call.app());
    // Having no redirect state is a normal answer, sent as null and not as an error.
    if (!state)
        return Json(nullptr);
    return login_redirect_state_to_json(*state);
}

Result<Json> clear_login_redirect_state(CommandCall const& call)
{
    velk::clear_login_redirect_state(call.app());
    // Clearing reports no result, so this command answers null whether or not there was a state to
    // clear.
    return Json(nullptr);
}

// Relays of the sign-in.

Result<Json> send_kanto_apps(CommandCall const& call, KantoAppsArgs& args)
{
    return null_reply(velk::send_kanto_apps(call.app(), args.data));
}

Result<Json> save_environment_url(CommandCall const& call, EnvironmentUrlArgs& args)
{
    return null_reply(velk::save_environment_url(call.app(), args.environment_url));
}

} // namespace velk::handlers
