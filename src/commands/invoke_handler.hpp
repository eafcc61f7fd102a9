#pragma once
// The dispatcher the framework hands every call that is not a plugin command. It matches the
// name against the command table, refuses a caller the command is not meant for, and runs
// the handler in the call or moves the call into a task. Holds no state; called on the main
// thread.

#include "runtime/app.hpp"
#include "runtime/invoke.hpp"

namespace velk {

// False for a name that is none of the program's commands; the framework then rejects the
// call. True otherwise: the call is answered exactly once, here or by the task it started.
bool invoke_handler(runtime::App const& app, runtime::Invoke& call);

} // namespace velk
