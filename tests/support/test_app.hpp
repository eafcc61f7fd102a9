#pragma once
// A running application on the headless backend for one test: its own temporary folder
// (the recording system's known folders live under it), the headless driver, and the event
// loop on a thread of its own. Destroying it ends the loop.

#include "runtime/builder.hpp"
#include "runtime/headless.hpp"
#include "runtime/system.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace testsupport {

// A fresh, empty folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Looks again every few milliseconds until `condition` holds; false when it still does not
// after `timeout`. For state that other threads bring about.
bool eventually(std::function<bool()> const& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Identifier "nl.velk.qv", product "VELK QV", version "0.5.1" and one hidden window "main"
// at "/welcome".
[[nodiscard]] runtime::Context test_context();

class TestApp {
public:
    // Runs before the application is built: files and failures the program must find.
    using Prepare = std::function<void(runtime::RecordingSystem&)>;

    // `configure` adds hooks and plugins to the builder; backend and system are the test's.
    explicit TestApp(std::function<void(runtime::Builder&)> configure = {}, runtime::Context context = test_context(),
        Prepare prepare = {});
    ~TestApp();

    [[nodiscard]] runtime::App const& app() const { return *m_app; }
    [[nodiscard]] runtime::HeadlessDriver& driver() { return *m_driver; }
    [[nodiscard]] runtime::RecordingSystem& system() { return *m_system; }
    [[nodiscard]] std::filesystem::path const& root() const { return m_dir.path(); }
    // Waits for the program to end the loop by itself; its exit code.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    TempDir m_dir;
    std::shared_ptr<runtime::RecordingSystem> m_system;
    std::optional<runtime::HeadlessDriver> m_driver;
    std::optional<runtime::App> m_app;
    std::unique_ptr<runtime::HeadlessRun> m_run;
};

} // namespace testsupport
