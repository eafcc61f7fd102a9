/*
 * Answers export_logs with the exporter's result as JSON; TRY returns a failure early.
 */
#include "commands/handlers.hpp"

#include "logs_export/logs_export.hpp"

namespace velk::handlers {

using runtime::Json;
using runtime::Result;

Result<Json> export_logs(CommandCall const& call)
{
    return Json(TRY(logs_export::export_logs(call.app())));
}

} // namespace velk::handlers
