#pragma once
// Builds the manifest on a thread of its own with an 8 MiB stack and waits for it: the
// large literal tables are built there rather than on the main thread's stack.

#include "manifest/app_context.hpp"

#include "runtime/result.hpp"

#include <cstddef>

namespace velk {

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;

enum class ContextFailure {
    ThreadNotCreated, // "unable to create thread with 8MiB stack"
    BuildFailed,      // the build's own text
};

struct ContextError {
    ContextFailure kind;
    std::string message;
};

[[nodiscard]] std::expected<AppContext, ContextError> build_context_on_own_thread();

} // namespace velk
