#pragma once
// One call as a handler sees it besides its argument struct: the application and the
// caller, the framework's record of the calling web view. Its inputs are not here: the
// dispatcher reads them into the struct the command declares (command_args.hpp) before the
// handler runs. Usable on the thread that delivered the call or on a task thread.

#include "runtime/app.hpp"
#include "runtime/invoke.hpp"
#include "runtime/types.hpp"

namespace velk {

class CommandCall {
public:
    CommandCall(runtime::App const& app, runtime::Invoke const& invoke);

    [[nodiscard]] runtime::App const& app() const { return m_app; }
    [[nodiscard]] runtime::Caller const& caller() const { return m_invoke.caller; }
    // The window that holds the calling web view.
    [[nodiscard]] runtime::Window calling_window() const;

private:
    runtime::App const& m_app;
    runtime::Invoke const& m_invoke;
};

} // namespace velk
