#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "file_drop/file_drop.hpp"
#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> process_file_drop(CommandCall const& call)
{
    auto window = TRY(call.string("windowId"));
    auto paths = TRY(call.strings("filePaths"));
    auto position = TRY(call.value("position"));
    auto manager = TRY(call.state<WindowManager>("windowManager"));
    return null_reply(file_drop::process_file_drop(call.app(), *manager, window, paths, position));
}

Result<Json> handle_file_drop(CommandCall const& call)
{
    auto webview = TRY(call.string("webviewId"));
    auto paths = TRY(call.strings("filePaths"));
    auto position = TRY(call.value("position"));
    return file_drop::handle_file_drop(call.app(), webview, paths, position);
}

} // namespace velk::handlers
