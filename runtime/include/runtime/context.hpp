#pragma once
// What the framework needs to know of the program before it starts: its identity, the
// windows to build when the loop starts, how to answer the app-local origin and the access
// list of plugin commands.

#include "runtime/acl.hpp"
#include "runtime/backend.hpp"
#include "runtime/invoke.hpp"
#include "runtime/json.hpp"
#include "runtime/types.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace runtime {

// Serves one request of the app-local origin. `path` is as requested (may carry a query
// and fragment, still percent-encoded).
using AssetResolver = std::function<AssetResponse(std::string const& path)>;

struct Context {
    std::string identifier;
    std::string product_name;
    std::string version;
    // Built, in order, when the event loop starts and before the setup hook runs.
    std::vector<WindowDef> windows;
    // Scheme of the app-local origin: pages are served at SCHEME://localhost/.
    std::string local_scheme { "app" };
    AssetResolver assets;
    // Judges every plugin command before it runs; a refused call fails with "Command NAME
    // not allowed by ACL". Absent only in tests of the framework itself: then every plugin
    // command runs, but with empty scopes, so file and address plugins allow nothing.
    std::shared_ptr<CommandAcl const> acl;
    // The icon of every window that names none of its own, and of the desktop entries the
    // system services write (start on login, the URL-scheme handler).
    std::optional<Icon> default_icon;
    // Plugin configuration by plugin name (for example "deep-link": {"schemes": [...]}).
    std::map<std::string, Json> plugin_config;
};

} // namespace runtime
