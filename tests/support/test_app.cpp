/*
 * Gives a test its own temporary folder, a polling wait and an application running on the headless
 * backend. Building the application goes in order: the recording system on the folder, the
 * caller's preparation, the backend and its driver, the builder, and last the run. A failed build
 * throws from the constructor.
 */
#include "support/test_app.hpp"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    static std::atomic<unsigned> counter { 0 };
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        // The process id keeps parallel test programs apart, the counter the folders within one
        // program.
        auto candidate = base / ("velk-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::error_code error;
        // A folder that already exists yields false without an error, so the loop tries the next
        // number. Real errors throw below, as retrying them might never end.
        if (std::filesystem::create_directory(candidate, error)) {
            m_path = candidate;
            return;
        }
        if (error)
            throw std::runtime_error("cannot create a temporary folder: " + error.message());
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

bool eventually(std::function<bool()> const& condition, std::chrono::milliseconds timeout)
{
    auto const end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The deadline is checked after the condition, so even a timeout of zero looks once.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

runtime::Context test_context()
{
    runtime::Context context;
    context.identifier = "nl.velk.qv";
    context.product_name = "VELK QV";
    context.version = "0.5.1";
    runtime::WindowDef main;
    main.label = "main";
    main.url = "/welcome";
    main.title = "VELK QV";
    main.width = 1440;
    main.height = 810;
    main.min_width = 800;
    main.min_height = 600;
    main.visible = false;
    main.decorations = false;
    main.user_agent = "velk-qv-desktop";
    context.windows.push_back(main);
    return context;
}

TestApp::TestApp(std::function<void(runtime::Builder&)> configure, runtime::Context context, Prepare prepare)
    : m_system(std::make_shared<runtime::RecordingSystem>(m_dir.path()))
{
    if (prepare)
        prepare(*m_system);
    auto backend = std::make_unique<runtime::HeadlessBackend>();
    // The driver has to be taken here, before the backend is moved into the builder.
    m_driver.emplace(backend->driver());
    runtime::Builder builder;
    builder.backend(std::move(backend)).system(m_system).task_workers(4);
    if (configure)
        configure(builder);
    auto built = builder.build(std::move(context));
    if (!built)
        throw std::runtime_error("the test application did not build: " + built.error());
    m_app.emplace(*built);
    m_run = std::make_unique<runtime::HeadlessRun>(*m_app);
}

TestApp::~TestApp()
{
    // Ends the run while the application, the system and the folder still exist.
    m_run.reset();
}

std::optional<int> TestApp::wait_exit(std::chrono::milliseconds timeout)
{
    return m_run->wait_exit(timeout);
}

} // namespace testsupport
