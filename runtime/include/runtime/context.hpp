#pragma once
// What the framework needs to know of the program before it starts: its identity, the
// windows to build when the loop starts, how to answer the app-local origin and which
// plugin commands a caller may send.

#include "runtime/backend.hpp"
#include "runtime/invoke.hpp"
#include "runtime/json.hpp"
#include "runtime/types.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace runtime {

// Serves one request of the app-local origin. `path` is as requested (may carry a query
// and fragment, still percent-encoded).
using AssetResolver = std::function<AssetResponse(std::string const& path)>;

// Decides whether `caller` may send the plugin command `command` (the full
// "plugin:NAME|cmd" text). Absent: every plugin command is admitted.
using PluginCommandGuard = std::function<bool(std::string const& command, Caller const& caller)>;

struct Context {
    std::string identifier;
    std::string product_name;
    std::string version;
    // Built, in order, when the event loop starts and before the setup hook runs.
    std::vector<WindowDef> windows;
    // Scheme of the app-local origin: pages are served at SCHEME://localhost/.
    std::string local_scheme { "app" };
    AssetResolver assets;
    PluginCommandGuard plugin_guard;
    // Plugin configuration by plugin name (for example "deep-link": {"schemes": [...]}).
    std::map<std::string, Json> plugin_config;
};

} // namespace runtime
