#pragma once
// Who may send which command. The command channel is open to every web view of the
// program, hosted pages included, so each command names the pages it is meant for and a
// page that is not the shell's own may only name its own tab, web view or window. The
// caller is the framework's record of the calling web view, never anything in the payload.
// Pure functions; safe from any thread.

#include "commands/command_spec.hpp"
#include "runtime/invoke.hpp"

#include <string>
#include <string_view>

namespace velk {

[[nodiscard]] bool is_shell_page(runtime::Caller const& caller);
[[nodiscard]] bool may_send(Senders senders, runtime::Caller const& caller);

// Whether `caller` may name `value` as what `names` says it is: its own web view for a tab
// or web view, its own window for a window. Shell pages may name anything.
[[nodiscard]] bool may_name(runtime::Caller const& caller, Names names, std::string const& value);

// "Command NAME may not be sent from this page".
[[nodiscard]] std::string refusal_text(std::string_view command);

} // namespace velk
