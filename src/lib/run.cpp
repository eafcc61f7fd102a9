#include "lib/run.hpp"

#include "lib/app_builder.hpp"
#include "lib/context_thread.hpp"

#include "runtime/backend.hpp"
#include "runtime/builder.hpp"
#include "runtime/log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace velk {

namespace {

constexpr int context_failure_code = 101;

} // namespace

int run()
{
    // What start-up logs before setup opens the log file (a failed single-instance claim,
    // for one) is written into it then.
    runtime::log::hold_lines_until_target();
    runtime::Builder builder;
    builder.backend(runtime::make_default_backend());
    configure_builder(builder);

    auto context = build_context_on_own_thread();
    if (!context) {
        if (context.error().kind == ContextFailure::ThreadNotCreated)
            fmt::print(stderr, "{}\n", context.error().message);
        else
            fmt::print(stderr, "failed to create the generated application context: {}\n", context.error().message);
        return context_failure_code;
    }

    auto app = builder.build(to_runtime_context(*context));
    if (!app) {
        fmt::print(stderr, "error while running application: {}\n", app.error());
        return EXIT_FAILURE;
    }
    return runtime::run(*app);
}

} // namespace velk
