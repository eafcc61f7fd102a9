/*
 * Holds references to the application and the call's record, so both must outlive this object.
 */
#include "commands/command_call.hpp"

namespace velk {

CommandCall::CommandCall(runtime::App const& app, runtime::Invoke const& invoke)
    : m_app(app)
    , m_invoke(invoke)
{
}

runtime::Window CommandCall::calling_window() const
{
    return runtime::Window(m_app, m_invoke.caller.window_label);
}

} // namespace velk
