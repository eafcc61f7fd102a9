#pragma once
// The built-in manifest: the product's identity and version, the main window, the content
// security policy of the shell's own pages, the updater and deep-link settings, the product
// information, the default icon and the access list of plugin commands. Built once before the event loop starts, read-only
// afterwards and safe to read from any thread.

#include "manifest/default_icon.hpp"
#include "runtime/version.hpp"

#include "runtime/context.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "runtime/types.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velk {

// What the framework reports as the running application.
struct ProductInfo {
    std::string name;
    runtime::Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Values only the build tools read.
struct BuildValues {
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
};

struct AppContext {
    std::string product_name;
    runtime::Version version;
    std::string identifier;
    // Built when the event loop starts: exactly one window, "main".
    std::vector<runtime::WindowDef> windows;
    // The policy of the shell's own HTML pages; the asset handler adds the pages' hashes.
    std::string content_security_policy;
    bool freeze_prototype { false };
    BuildValues build;
    // One member per plugin that takes settings, in order: "updater", "deep-link".
    runtime::Json plugins;
    ProductInfo product;
    IconPixels const* default_icon { nullptr };
    // Scheme of the app-local origin.
    std::string local_scheme;

    // Serves the embedded web interface from the compiled-in asset table, with the policy
    // above on every page.
    runtime::AssetResolver assets;
    // Which page may send which plugin command, and the scopes of those commands
    // (access_list.json).
    std::shared_ptr<runtime::CommandAcl const> acl;
};

// Builds the manifest from the program's literals and build settings. Fails only when the
// version or the development address does not parse, or the access list does not read.
[[nodiscard]] runtime::Result<AppContext> build_app_context();

// The part of the manifest that the framework's builder takes.
[[nodiscard]] runtime::Context to_runtime_context(AppContext const& context);

// The schemes of the deep-link settings ("deep-link": {"desktop": {"schemes": [...]}}).
[[nodiscard]] std::vector<std::string> deep_link_schemes(runtime::Context const& context);

// The path of the release manifest on the update host.
inline constexpr char const update_manifest_path[] = "/download/desktop-app/qv/release/latest.json";

} // namespace velk
