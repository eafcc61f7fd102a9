// Must not compile: a command's argument struct that its field table does not describe
// whole. Each case is built alone (-DCASE=N) and passes when the compiler names its fault:
//   1: a member the table leaves out, which would reach the handler empty on every call;
//   2: a key listed twice, of which the page could send only one;
//   3: a window named by a number, which the own-id rule cannot compare;
//   4: a member read under two keys, which leaves another out with as many rows as members.

#include "commands/command_args.hpp"

namespace {

using runtime::Json;
using runtime::Result;
using namespace velk;

#if CASE == 1
struct CloseTabArgs {
    std::string window_id;
    std::string tab_id;
    static constexpr ArgField<CloseTabArgs> fields[] {
        arg<&CloseTabArgs::window_id>("windowId", Names::Window),
    };
};
#elif CASE == 2
struct CloseTabArgs {
    std::string window_id;
    std::string tab_id;
    static constexpr ArgField<CloseTabArgs> fields[] {
        arg<&CloseTabArgs::window_id>("windowId", Names::Window),
        arg<&CloseTabArgs::tab_id>("windowId", Names::Tab),
    };
};
#elif CASE == 3
struct CloseTabArgs {
    double window_id { 0 };
    static constexpr ArgField<CloseTabArgs> fields[] {
        arg<&CloseTabArgs::window_id>("windowId", Names::Window),
    };
};
#elif CASE == 4
struct CloseTabArgs {
    std::string window_id;
    std::string tab_id;
    static constexpr ArgField<CloseTabArgs> fields[] {
        arg<&CloseTabArgs::window_id>("windowId", Names::Window),
        arg<&CloseTabArgs::window_id>("tabId", Names::Tab),
    };
};
#endif

Result<Json> close_tab(CommandCall const&, CloseTabArgs&);

constexpr CommandSpec row = command<close_tab>("close_tab", Runs::Call, Senders::ShellPages);

} // namespace
