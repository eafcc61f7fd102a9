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

// Integration and navigation relays.

Result<Json> emit_download_failed(CommandCall const& call) { return not_available(call); }

} // namespace velk::handlers
