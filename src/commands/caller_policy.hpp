#pragma once
// Who may send which command. The command channel is open to every web view of the
// program, hosted pages included, so each command names the pages it is meant for and a
// page that is not the shell's own may only name its own tab, web view or window. The
// caller is the framework's record of the calling web view, never anything in the payload.
// Pure functions; safe from any thread.

#include "runtime/invoke.hpp"

#include <string>
#include <string_view>

namespace velk {

enum class Senders {
    // Only the shell's own pages: a window's main web view on the app-local origin.
    ShellPages,
    // Also hosted pages in tabs and the sign-in page (the injected scripts' commands and
    // those no script sends), under the own-id rule.
    AnyPage,
    // Only the sign-in web view "velk-login", whose extraction script sends it.
    SignInPage,
};

[[nodiscard]] bool is_shell_page(runtime::Caller const& caller);
[[nodiscard]] bool may_send(Senders senders, runtime::Caller const& caller);

// Whether `caller` may name `value` under the argument `key`. Guards tabId and webviewId
// (the caller's own web view) and windowId (the caller's own window) for pages that are
// not the shell's; every other key and every shell page pass.
[[nodiscard]] bool may_name(runtime::Caller const& caller, std::string_view key, std::string const& value);

// "Command NAME may not be sent from this page".
[[nodiscard]] std::string refusal_text(std::string_view command);

} // namespace velk
