#pragma once
// Assembles an application: plugins in order, the four hooks, the backend and the system
// services; build() makes the App, run() hands the calling thread to the event loop.

#include "runtime/app.hpp"
#include "runtime/backend.hpp"
#include "runtime/context.hpp"
#include "runtime/downloads.hpp"
#include "runtime/invoke.hpp"
#include "runtime/plugin.hpp"
#include "runtime/system.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace runtime {

using SetupHook = std::function<Result<>(App const&)>;
using DeviceEventHook = std::function<void(App const&, DeviceEvent const&)>;
using WindowEventHook = std::function<void(Window const&, WindowEvent const&)>;
// Returns false when the command is not one of the program's; the framework then rejects
// the call with "Command NAME not found". A handler that takes the call may move it away.
using InvokeHandler = std::function<bool(App const&, Invoke&)>;

class Builder {
public:
    Builder();

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& setup(SetupHook hook);
    Builder& on_device_event(DeviceEventHook hook);
    Builder& on_window_event(WindowEventHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    // Who names and finishes the downloads the engine starts itself.
    Builder& downloads(std::shared_ptr<DownloadHandler> handler);
    Builder& backend(std::unique_ptr<Backend> backend);
    Builder& system(std::shared_ptr<SystemServices> system);
    // Worker threads of the task pool (default: the number of cores, at least 2).
    Builder& task_workers(unsigned count);

    // Initialises the plugins, then the backend (so that a later start can hand over and end
    // without a display). A backend must have been given (the program passes
    // make_default_backend(), tests the headless one); without system() the Linux services
    // are used.
    Result<App> build(Context context);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupHook m_setup;
    DeviceEventHook m_device_event;
    WindowEventHook m_window_event;
    InvokeHandler m_invoke;
    std::shared_ptr<DownloadHandler> m_downloads;
    std::unique_ptr<Backend> m_backend;
    std::shared_ptr<SystemServices> m_system;
    unsigned m_workers { 0 };
};

// Runs the event loop of a built application on the calling thread: builds the context's
// windows, calls the setup hook, and returns the loop's exit code. A setup failure ends
// the loop with a failure status after "Failed to setup app: " and the error on standard
// error.
int run(App const& app);

} // namespace runtime
