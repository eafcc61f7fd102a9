#pragma once
// The program's commands: for each its name, whether it runs in the delivering call or as
// a task, which pages may send it, its inputs and its handler. Pure data; safe from any
// thread. The web interface's command wrappers are checked against it: their names by its
// list of names, their argument keys and types by the declaration the build writes from it
// (page_types.hpp).

#include "commands/command_spec.hpp"

#include <span>
#include <string_view>

namespace velk {

// The command of exactly that name (byte for byte), or null. Allocates nothing.
[[nodiscard]] CommandSpec const* find_command(std::string_view name);

// Every command, in the table's order.
[[nodiscard]] std::span<CommandSpec const> command_table();

} // namespace velk
