/*
 * Builds the list of built-in plugins in a fixed order and hands ownership of them to the caller.
 * Each plugin is default-constructed here, so what it needs from the application has to reach it
 * later, through the App passed to its methods.
 */
#include "plugins/core_plugins.hpp"

#include "plugins/app_plugin.hpp"
#include "plugins/fs_plugin.hpp"
#include "plugins/log_plugin.hpp"
#include "plugins/opener_plugin.hpp"
#include "plugins/path_plugin.hpp"
#include "plugins/webview_plugin.hpp"
#include "plugins/window_plugin.hpp"

namespace runtime {

std::vector<std::unique_ptr<Plugin>> make_core_plugins()
{
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<WindowPlugin>());
    plugins.push_back(std::make_unique<WebviewPlugin>());
    plugins.push_back(std::make_unique<PathPlugin>());
    plugins.push_back(std::make_unique<FsPlugin>());
    plugins.push_back(std::make_unique<OpenerPlugin>());
    plugins.push_back(std::make_unique<AppPlugin>());
    plugins.push_back(std::make_unique<LogPlugin>());
    return plugins;
}

} // namespace runtime
