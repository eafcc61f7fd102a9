// The assembled program built, run and ended many times in one process on the headless
// backend: every run gives back the threads, files and memory it took, and its application
// is freed once the last handle outside it goes.

#include "support/program.hpp"
#include "support/test_app.hpp"

#include "runtime/log.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::size_t entries(char const* folder)
{
    auto iterator = fs::directory_iterator(folder);
    return static_cast<std::size_t>(std::distance(fs::begin(iterator), fs::end(iterator)));
}

struct Usage {
    std::size_t threads;
    std::size_t files;
    std::size_t heap; // bytes handed out by malloc and not yet freed, over all arenas
};

Usage usage()
{
    return Usage { entries("/proc/self/task"), entries("/proc/self/fd"), mallinfo2().uordblks };
}

// One life of the program: built, set up until its other windows are pre-created, ended
// by the user closing main, and destroyed. Fails when the application outlives it.
void run_once()
{
    std::weak_ptr<runtime::AppCore> core;
    {
        auto program = testsupport::start_program();
        core = program->app().core();
        ASSERT_TRUE(testsupport::eventually([&] {
            auto labels = program->driver().window_labels();
            return std::ranges::count(labels, "settings") == 1 && std::ranges::count(labels, "updater") == 1;
        }));
        program->driver().close_by_user("main");
        ASSERT_EQ(program->wait_exit(), std::optional<int>(0));
    }
    runtime::log::clear_target();
    ASSERT_TRUE(core.expired()) << "the application outlived its last handle";
}

} // namespace

TEST(ProgramLifetimeTest, FiftyRunsInOneProcessGiveBackThreadsFilesAndMemory)
{
    // The first run sets up what the process keeps for good (the generated context's
    // tables, the log's and the engine stand-in's statics, malloc's arenas for the threads
    // it starts); the level after it is the one every later run must come back to.
    run_once();
    if (HasFatalFailure())
        return;
    auto const first = usage();

    constexpr int runs = 50;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        run_once();
        if (HasFatalFailure())
            return;
    }
    auto const last = usage();

    EXPECT_EQ(last.threads, first.threads);
    EXPECT_EQ(last.files, first.files);
    // An application that outlives its run keeps about 160 KiB (its states, records, pages
    // and pool), so the bound is below half of one; it leaves room for what malloc keeps
    // of partly used blocks from run to run, some 4 to 16 KiB whether 5 runs or 150.
    constexpr std::size_t heap_bound = 64 * 1024;
    EXPECT_LE(last.heap, first.heap + heap_bound) << "first " << first.heap << " bytes, after " << runs
                                                   << " runs " << last.heap << " bytes";
}
