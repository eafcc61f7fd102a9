#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "integration/relays.hpp"
#include "login_webview/login_commands.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

// Sign-in web view.

Result<Json> create_login_webview(CommandCall const& call)
{
    LoginWebviewPlacement placement;
    placement.window_label = TRY(call.string("windowLabel"));
    placement.initial_url = TRY(call.string("initialUrl"));
    placement.x = TRY(call.number("x"));
    placement.y = TRY(call.number("y"));
    placement.width = TRY(call.u32("width"));
    placement.height = TRY(call.u32("height"));
    return null_reply(velk::create_login_webview(call.app(), placement));
}

Result<Json> navigate_login_webview(CommandCall const& call)
{
    auto url = TRY(call.string("url"));
    return null_reply(velk::navigate_login_webview(call.app(), url));
}

Result<Json> navigate_login_callback(CommandCall const& call)
{
    auto callback_url = TRY(call.string("callbackUrl"));
    return null_reply(velk::navigate_login_callback(call.app(), callback_url));
}

Result<Json> navigate_tab_callback(CommandCall const& call)
{
    auto tab_id = TRY(call.string("tabId"));
    auto callback_url = TRY(call.string("callbackUrl"));
    return null_reply(velk::navigate_tab_callback(call.app(), tab_id, callback_url));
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
    if (!state)
        return Json(nullptr);
    return login_redirect_state_to_json(*state);
}

Result<Json> clear_login_redirect_state(CommandCall const& call)
{
    velk::clear_login_redirect_state(call.app());
    return Json(nullptr);
}

// Relays of the sign-in.

Result<Json> send_kanto_apps(CommandCall const& call)
{
    auto data = TRY(call.optional_string("data"));
    return null_reply(velk::send_kanto_apps(call.app(), data));
}

Result<Json> save_environment_url(CommandCall const& call)
{
    auto environment_url = TRY(call.string("environmentUrl"));
    return null_reply(velk::save_environment_url(call.app(), environment_url));
}

} // namespace velk::handlers
