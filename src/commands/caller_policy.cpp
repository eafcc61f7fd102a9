/*
 * Decides permissions from the caller's record: may_send judges a whole command by its sender
 * group, may_name a single string by what it refers to. Both refuse an enum value that no case
 * covers.
 */
#include "commands/caller_policy.hpp"

#include <fmt/format.h>

namespace velk {

bool is_shell_page(runtime::Caller const& caller)
{
    // Both conditions are needed: a main web view showing a page of another origin is not a shell
    // page, nor is a local page in a child web view.
    return caller.is_main_webview && caller.origin == runtime::OriginKind::Local;
}

bool may_send(Senders senders, runtime::Caller const& caller)
{
    switch (senders) {
    case Senders::ShellPages: return is_shell_page(caller);
    // Every child web view but the sign-in view is a tab's.
    case Senders::TabPages: return is_shell_page(caller) || (!caller.is_main_webview && caller.webview_label != "velk-login");
    case Senders::AnyPage: return true;
    case Senders::SignInPage: return caller.webview_label == "velk-login";
    }
    return false;
}

bool may_name(runtime::Caller const& caller, Names names, std::string const& value)
{
    if (is_shell_page(caller))
        return true;
    switch (names) {
    case Names::Nothing: return true;
    case Names::Tab:
    // A tab is compared by its web view's label, so the two names must be the same text.
    case Names::Webview: return value == caller.webview_label;
    case Names::Window: return value == caller.window_label;
    }
    return false;
}

std::string refusal_text(std::string_view command)
{
    return fmt::format("Command {} may not be sent from this page", command);
}

} // namespace velk
