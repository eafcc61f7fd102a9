#include "commands/handlers.hpp"
#include "commands/reply.hpp"

#include "download_manager/download_failed.hpp"
#include "download_manager/downloads.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> init_chunked_download(CommandCall const& call)
{
    auto filename = TRY(call.string("filename"));
    TRY_VOID(admit(call, PageAction::Download));
    return Json(TRY(downloads::init_chunked_download(call.app(), call.caller().webview_label, filename)));
}

Result<Json> append_download_chunk(CommandCall const& call)
{
    auto id = TRY(call.string("downloadId"));
    auto chunk = TRY(call.bytes("chunk"));
    return null_reply(downloads::append_download_chunk(call.app(), call.caller().webview_label, id, chunk));
}

Result<Json> finalize_chunked_download(CommandCall const& call)
{
    auto id = TRY(call.string("downloadId"));
    (void)TRY(call.string("filename"));
    auto total = TRY(call.u64("totalBytes"));
    return Json(TRY(downloads::finalize_chunked_download(call.app(), call.caller().webview_label, id, total)));
}

Result<Json> cancel_chunked_download(CommandCall const& call)
{
    downloads::cancel_chunked_download(call.caller().webview_label, TRY(call.string("downloadId")));
    return Json(nullptr);
}

Result<Json> save_download(CommandCall const& call)
{
    auto data = TRY(call.bytes("data"));
    auto filename = TRY(call.string("filename"));
    return Json(TRY(downloads::save_download(call.app(), data, filename)));
}

Result<Json> open_downloads_folder(CommandCall const& call)
{
    return null_reply(downloads::open_downloads_dir(call.app()));
}

Result<Json> emit_download_failed(CommandCall const& call)
{
    auto url = TRY(call.string("url"));
    auto error = TRY(call.string("error"));
    // Its notification carries the page's own text under the program's name.
    TRY_VOID(admit(call, PageAction::Notification));
    return null_reply(downloads::emit_download_failed(call.app(), url, error));
}

} // namespace velk::handlers
