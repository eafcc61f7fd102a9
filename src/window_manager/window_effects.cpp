/*
 * Builds Emit values for the three failure policies, each tied to a window that must exist when
 * the effect is carried out.
 */
#include "window_manager/window_effects.hpp"

namespace velk {

Emit emit_or_fail(std::string event, runtime::Json payload, std::string window, std::string failure_text)
{
    return Emit { std::move(event), std::move(payload), std::move(window), OnFailure::EndWithError,
        std::move(failure_text) };
}

Emit emit_or_log(std::string event, runtime::Json payload, std::string window, std::string failure_text)
{
    return Emit { std::move(event), std::move(payload), std::move(window), OnFailure::LogError, std::move(failure_text) };
}

Emit emit_quietly(std::string event, runtime::Json payload, std::string window)
{
    // The failure text stays empty because WindowManager::apply does not read it under Ignore.
    return Emit { std::move(event), std::move(payload), std::move(window), OnFailure::Ignore, {} };
}

} // namespace velk
