/*
 * Connects the download commands to the functions in `downloads`. The chunked commands pass the
 * calling web view's label, taken from the framework's record of the caller and not from the
 * payload, along with the file name or download id. `init_chunked_download` returns a value to the
 * page, and later calls name their download by id.
 */
#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "download_manager/download_failed.hpp"
#include "download_manager/downloads.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> init_chunked_download(CommandCall const& call, InitDownloadArgs& args)
{
    // Only the start is put to `admit`; if it fails, its error is the answer and no download
    // begins.
    TRY_VOID(admit(call, PageAction::Download));
    return Json(TRY(downloads::init_chunked_download(call.app(), call.caller().webview_label, args.filename)));
}

Result<Json> append_download_chunk(CommandCall const& call, DownloadChunkArgs& args)
{
    return null_reply(downloads::append_download_chunk(call.app(), call.caller().webview_label, args.download_id,
        args.chunk.view()));
}

Result<Json> finalize_chunked_download(CommandCall const& call, FinalizeDownloadArgs& args)
{
    return Json(TRY(downloads::finalize_chunked_download(call.app(), call.caller().webview_label, args.download_id,
        args.total_bytes)));
}

Result<Json> cancel_chunked_download(CommandCall const& call, DownloadIdArgs& args)
{
    // Nothing is passed back from the cancelling, so the page gets null in every case.
    downloads::cancel_chunked_download(call.caller().webview_label, args.download_id);
    return Json(nullptr);
}

Result<Json> save_download(CommandCall const& call, SaveDownloadArgs& args)
{
    return Json(TRY(downloads::save_download(call.app(), args.data.view(), args.filename)));
}

Result<Json> open_downloads_folder(CommandCall const& call)
{
    return null_reply(downloads::open_downloads_dir(call.app()));
}

Result<Json> emit_download_failed(CommandCall const& call, DownloadFailedArgs& args)
{
    // Its notification carries the page's own text under the program's name.
    TRY_VOID(admit(call, PageAction::Notification));
    return null_reply(downloads::emit_download_failed(call.app(), args.url, args.error));
}

} // namespace velk::handlers
