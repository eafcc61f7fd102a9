/*
 * Handlers that pass the application to the cookie functions and turn their results into replies.
 */
#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "cookie_manager/cookie_commands.hpp"
#include "webview/prepared_tab.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> save_cookies(CommandCall const& call)
{
    return null_reply(velk::save_cookies(call.app()));
}

Result<Json> restore_cookies(CommandCall const& call)
{
    return Json(TRY(velk::restore_cookies(call.app())));
}

Result<Json> clear_cookies(CommandCall const& call)
{
    // Comes before the clearing, so the prepared tab is dropped even if that fails.
    drop_prepared_tab(call.app(), "the user signs out");
    return null_reply(velk::clear_cookies(call.app()));
}

} // namespace velk::handlers
