/*
 * Runs the manifest build on a separate thread with an explicit stack size and blocks until it has
 * ended. The job on the caller's stack carries the result across.
 */
#include "lib/context_thread.hpp"

#include <pthread.h>

namespace velk {

namespace {

struct ContextJob {
    // Holds a failure until the build overwrites it, so it never reads as success by default.
    runtime::Result<AppContext> result { runtime::fail("the context thread did not run") };
};

void* build_context(void* argument)
{
    auto* job = static_cast<ContextJob*>(argument);
    job->result = build_app_context();
    return nullptr;
}

} // namespace

std::expected<AppContext, ContextError> build_context_on_own_thread()
{
    ContextError const not_created { ContextFailure::ThreadNotCreated, "unable to create thread with 8MiB stack" };
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return std::unexpected(not_created);
    bool configured = pthread_attr_setstacksize(&attributes, context_thread_stack_size) == 0;

    ContextJob job;
    pthread_t thread;
    // No thread is started unless the stack size was accepted. The attributes may be destroyed
    // right afterwards without affecting a running thread.
    bool started = configured && pthread_create(&thread, &attributes, build_context, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return std::unexpected(not_created);
    // The thread writes through a pointer to the local job, so its result is read only after the
    // join.
    if (pthread_join(thread, nullptr) != 0)
        return std::unexpected(ContextError { ContextFailure::BuildFailed, "the context thread could not be joined" });
    if (!job.result)
        return std::unexpected(ContextError { ContextFailure::BuildFailed, job.result.error() });
    return std::move(*job.result);
}

} // namespace velk
