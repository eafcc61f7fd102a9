#pragma once
// The program's 65 commands: for each its name, whether it runs in the delivering call or as
// a task, which pages may send it, and its handler. Pure data; safe from any thread.

#include "commands/caller_policy.hpp"
#include "commands/handlers.hpp"

#include <span>
#include <string_view>

namespace velk {

enum class Runs {
    Call, // inside the call that delivers it, on the main thread
    Task, // on the task pool; the dispatcher answers the framework at once
};

struct CommandSpec {
    std::string_view name;
    Runs runs;
    Senders senders;
    CommandHandler handler;
};

// The command of exactly that name (byte for byte), or null. Allocates nothing.
[[nodiscard]] CommandSpec const* find_command(std::string_view name);

// Every command, in the table's order.
[[nodiscard]] std::span<CommandSpec const> command_table();

} // namespace velk
