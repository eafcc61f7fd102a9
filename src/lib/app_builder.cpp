/*
 * Fills a builder with the program's plugins and hooks. The callbacks installed here run later,
 * once the application is built, and find their state through the application they are given. The
 * exception is the window pre-creation object, which the setup hook and the window-event hook
 * share.
 */
#include "lib/app_builder.hpp"

#include "commands/invoke_handler.hpp"
#include "download_manager/engine_downloads.hpp"
#include "lib/before_restart.hpp"
#include "lib/device_events.hpp"
#include "lib/precreate.hpp"
#include "lib/setup.hpp"
#include "lib/second_instance.hpp"
#include "lib/window_events.hpp"

#include "runtime/plugins/autostart_plugin.hpp"
#include "runtime/plugins/clipboard_plugin.hpp"
#include "runtime/plugins/deep_link_plugin.hpp"
#include "runtime/plugins/dialog_plugin.hpp"
#include "runtime/plugins/notification_plugin.hpp"
#include "runtime/plugins/process_plugin.hpp"
#include "runtime/plugins/single_instance_plugin.hpp"
#include "runtime/plugins/updater_plugin.hpp"

#include <memory>

namespace velk {

void configure_builder(runtime::Builder& builder)
{
    // File-system access and opening URLs are plugins every application of the framework
    // has; the builder adds them ahead of these.
    builder.plugin(std::make_unique<runtime::SingleInstancePlugin>(runtime::SingleInstancePlugin::AppHandler(
        [](runtime::App const& app, std::vector<std::string> argv, std::string cwd) {
            on_second_instance(app, argv, cwd);
        })));
    builder.plugin(std::make_unique<runtime::DeepLinkPlugin>());
    // The save function looks up the settings state each time it is called, so it can be
    // registered before setup has created that state; until then it succeeds without saving.
    builder.plugin(std::make_unique<runtime::ProcessPlugin>(save_settings_before_restart));
    builder.plugin(std::make_unique<runtime::DialogPlugin>());
    builder.plugin(std::make_unique<runtime::UpdaterPlugin>());
    builder.plugin(std::make_unique<runtime::NotificationPlugin>());
    builder.plugin(std::make_unique<runtime::AutostartPlugin>());
    builder.plugin(std::make_unique<runtime::ClipboardPlugin>());

    // Setup starts the window pre-creation; the window-event hook tells it when "main" is there.
    auto precreation = std::make_shared<WindowPrecreation>();
    // Each lambda holds its own shared pointer, which keeps the object alive after this function
    // returns. It must be owned by a shared pointer in any case, because its start calls
    // shared_from_this().
    builder.setup([precreation](runtime::App const& app) { return setup(app, *precreation); });
    builder.on_device_event(handle_device_event);
    // The two handlers act on different events: pre-creation on Created, the other on drops, lost
    // focus and destruction.
    builder.on_window_event([precreation](runtime::Window const& window, runtime::WindowEvent const& event) {
        precreation->on_window_event(window, event);
        handle_window_event(window, event);
    });
    builder.invoke_handler(invoke_handler);
    builder.downloads(std::make_shared<downloads::EngineDownloads>());
}

} // namespace velk
