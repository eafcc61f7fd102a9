#pragma once
// What the command table says of one command: its name, where it runs, which pages may send
// it, its inputs in parameter order and how it runs. The inputs are written out of the
// command's argument struct (command_args.hpp), which is their one declaration; the page
// declaration and the caller checks read them here. Pure data.

#include "runtime/json.hpp"
#include "runtime/result.hpp"

#include <span>
#include <string_view>

namespace velk {

class ArgReader;
class CommandCall;

// Reads the command's arguments and runs its handler with them.
using CommandRunner = runtime::Result<runtime::Json> (*)(CommandCall const&, ArgReader const&);

enum class Runs {
    Call, // inside the call that delivers it, on the main thread
    Task, // on the task pool; the dispatcher answers the framework at once
};

enum class Senders {
    // Only the shell's own pages: a window's main web view on the app-local origin.
    ShellPages,
    // Also the hosted pages in tabs, whose injected scripts send it, under the own-id rule.
    TabPages,
    // Also hosted pages in tabs and the sign-in page (commands no script of the shell sends
    // but hosted pages call), under the own-id rule.
    AnyPage,
    // Only the sign-in web view "velk-login", whose extraction script sends it.
    SignInPage,
};

// The kinds of input, as the dispatcher reads them; each is the kind of one member type
// (arg_kind_of in command_args.hpp).
enum class ArgKind {
    String,
    Boolean,
    Number,
    U32,
    U64,
    OptionalString,
    OptionalU64,
    Value,
    OptionalValue,
    Strings,
    Bytes,
    TabConfigRecord,
    AppConfigRecord,
    NavigationActionRecord,
    OptionalPositionRecord, // {x, y}: two numbers; null or absent gives none
    WindowManagerState,
    ConfigStateState,
};

// What a string input names. A page that is not the shell's own may only name its own.
enum class Names {
    Nothing,
    Tab,     // a tab id, which is also the label of the tab's web view
    Webview, // a web view label
    Window,  // a window label
};

struct ArgSpec {
    std::string_view key; // the payload key, or the parameter name of a managed state
    ArgKind kind;
    Names names { Names::Nothing };
};

struct CommandSpec {
    std::string_view name;
    Runs runs;
    Senders senders;
    std::span<ArgSpec const> inputs;
    CommandRunner run;
};

} // namespace velk
