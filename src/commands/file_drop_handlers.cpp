/*
 * Unpacks the arguments of the two file drop commands and passes them to the file_drop functions
 * that do the work.
 */
#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "file_drop/file_drop.hpp"
#include "window_manager/window_manager.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> process_file_drop(CommandCall const& call, ProcessFileDropArgs& args)
{
    return null_reply(file_drop::process_file_drop(call.app(), *args.manager, args.window_id, args.file_paths, args.position));
}

Result<Json> handle_file_drop(CommandCall const& call, HandleFileDropArgs& args)
{
    // The body's own JSON is the reply here, whereas process_file_drop answers through null_reply.
    return file_drop::handle_file_drop(call.app(), args.webview_id, args.file_paths, args.position);
}

} // namespace velk::handlers
