#pragma once
// The web engine starts its page and network processes from this process's environment.
// Here the program adds what those processes should run with, and takes it out again for
// the programs it starts for the user (and for itself when it restarts), which get the
// environment the program was started with.

#include <string_view>
#include <vector>

namespace runtime {

// The engine's processes keep the C heap's default mmap threshold (128 KiB) instead of
// letting glibc raise it: glibc moves the threshold up to the largest block freed so far,
// so once a page's first frames are drawn every later frame buffer comes from the heap and
// stays with the process after it is freed. A GLIBC_TUNABLES of the user's own is left as
// it is. Call while the process has a single thread: setenv is not safe beside getenv.
void prepare_engine_environment();

// `environment` (null-terminated, as environ) without the entries named `name`.
[[nodiscard]] std::vector<char*> environment_without(char* const* environment, std::string_view name);

// This process's environment without what prepare_engine_environment() added, for programs
// started for the user; null-terminated.
[[nodiscard]] std::vector<char*> environment_for_other_programs();

} // namespace runtime
