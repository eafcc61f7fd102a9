#include "commands/handlers.hpp"


// Commands whose bodies are not built yet. Their inputs are read from the table like those
// of every other command, so a page gets the exact argument failures already; a call whose
// inputs are sound is answered "NAME is not available yet".

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

namespace {

Result<Json> not_available(CommandCall const& call)
{
    return runtime::fail(call.command() + " is not available yet");
}

} // namespace

// Tab web views.

Result<Json> inject_webview_script(CommandCall const& call) { return not_available(call); }

Result<Json> request_reinject_scripts(CommandCall const& call) { return not_available(call); }

Result<Json> get_webview_url(CommandCall const& call) { return not_available(call); }

Result<Json> change_webview_themes(CommandCall const& call) { return not_available(call); }

Result<Json> show_webview(CommandCall const& call) { return not_available(call); }

Result<Json> close_share_dialog_on_webview_click(CommandCall const& call) { return not_available(call); }

Result<Json> set_focused_webview(CommandCall const& call) { return not_available(call); }

Result<Json> show_zoom_indicator(CommandCall const& call) { return not_available(call); }

Result<Json> refresh_webview(CommandCall const& call) { return not_available(call); }

Result<Json> navigate_webview(CommandCall const& call) { return not_available(call); }

Result<Json> create_tab_webview(CommandCall const& call) { return not_available(call); }

Result<Json> inject_toggle_maximize(CommandCall const& call) { return not_available(call); }

// Integration and navigation relays.

Result<Json> close_all_detached_windows(CommandCall const& call) { return not_available(call); }

Result<Json> show_notification(CommandCall const& call) { return not_available(call); }

Result<Json> send_subscription_list(CommandCall const& call) { return not_available(call); }

Result<Json> emit_download_failed(CommandCall const& call) { return not_available(call); }

Result<Json> emit_open_new_tab(CommandCall const& call) { return not_available(call); }

Result<Json> emit_open_external_url(CommandCall const& call) { return not_available(call); }

Result<Json> check_oauth_redirect(CommandCall const& call) { return not_available(call); }

Result<Json> get_current_url(CommandCall const& call) { return not_available(call); }

Result<Json> generate_deep_link(CommandCall const& call) { return not_available(call); }

} // namespace velk::handlers
