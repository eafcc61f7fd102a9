/*
 * Collects the parts of an application through chained setters and, in build(), moves them into
 * one shared core, which is initialized before its handle is given out. Since the parts are moved
 * out, a builder serves for one build.
 */
#include "runtime/builder.hpp"

#include "core/app_core.hpp"
#include "core/event_plugin.hpp"
#include "plugins/core_plugins.hpp"

#include <algorithm>
#include <thread>

namespace runtime {

Builder::Builder()
{
    // The event plugin comes first, then the core plugins; those added through plugin() follow in
    // the order of the calls.
    m_plugins.push_back(std::make_unique<EventPlugin>());
    for (auto& plugin : make_core_plugins())
        m_plugins.push_back(std::move(plugin));
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_device_event(DeviceEventHook hook)
{
    m_device_event = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook)
{
    m_window_event = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler)
{
    m_invoke = std::move(handler);
    return *this;
}

Builder& Builder::downloads(std::shared_ptr<DownloadHandler> handler)
{
    m_downloads = std::move(handler);
    return *this;
}

Builder& Builder::backend(std::unique_ptr<Backend> backend)
{
    m_backend = std::move(backend);
    return *this;
}

Builder& Builder::system(std::shared_ptr<SystemServices> system)
{
    m_system = std::move(system);
    return *this;
}

Builder& Builder::task_workers(unsigned count)
{
    m_workers = count;
    return *this;
}

Result<App> Builder::build(Context context)
{
    if (!m_backend)
        return fail("no backend was given to the application builder");
    // Has to come before the core is made, because the context is moved away there.
    if (!m_system)
        m_system = make_linux_system(context.identifier, context.product_name, context.default_icon);
    // A count of 0 means that the machine decides, with at least two workers, as
    // hardware_concurrency() may return 0. A count given explicitly is taken as it is, even 1.
    unsigned workers = m_workers ? m_workers : std::max(2u, std::thread::hardware_concurrency());
    Hooks hooks { std::move(m_setup), std::move(m_device_event), std::move(m_window_event), std::move(m_invoke),
        std::move(m_downloads) };
    auto core = std::make_shared<AppCore>(std::move(context), std::move(m_backend), std::move(m_system),
        std::move(m_plugins), std::move(hooks), workers);
    TRY_VOID(core->initialize());
    return core->handle();
}

int run(App const& app)
{
    return app.core()->run();
}

} // namespace runtime
