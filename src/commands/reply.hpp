#pragma once
// Replies shared by the handlers.

#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace velk {

// Null for a command that has nothing to return, or its failure text.
[[nodiscard]] inline runtime::Result<runtime::Json> null_reply(runtime::Result<> const& result)
{
    if (!result)
        return runtime::fail(result.error());
    return runtime::Json(nullptr);
}

} // namespace velk
