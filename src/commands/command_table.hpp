#pragma once
// The program's 65 commands: for each its name, whether it runs in the delivering call or as
// a task, which pages may send it, its inputs and its handler. Pure data; safe from any
// thread. The list of names is what the web interface's command wrappers are checked
// against.

#include "commands/command_spec.hpp"

#include <span>
#include <string_view>

namespace velk {

// The command of exactly that name (byte for byte), or null. Allocates nothing.
[[nodiscard]] CommandSpec const* find_command(std::string_view name);

// Every command, in the table's order.
[[nodiscard]] std::span<CommandSpec const> command_table();

} // namespace velk
