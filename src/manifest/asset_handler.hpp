#pragma once
// The asset handler of the app-local origin: one request in, one response out. It resolves
// the request path with the fallbacks that let one page stand for every route, decompresses
// the file, picks its content type and gives HTML pages their Content-Security-Policy.
// It keeps nothing between requests; safe from any thread.
//
// Threat: the request path comes from the page. It is only ever a key into the constant
// table, never a file-system path, so no request reaches beyond the table.

#include "manifest/asset_csp.hpp"
#include "manifest/asset_table.hpp"

#include "runtime/backend.hpp"
#include "runtime/context.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velk::manifest {

struct AssetServerConfig {
    // The app-local origin ("app://localhost"): stripped from requests that carry it, and
    // sent as Access-Control-Allow-Origin.
    std::string origin;
    // The manifest's policy; none: pages are served without a policy header.
    std::optional<std::string> content_security_policy;
};

// Step by step: cut the query and fragment, strip the origin, drop one trailing "/",
// percent-decode, then try the path, path + ".html", path + "/index.html" and "index.html".
// Nothing found: status 500, "text/plain", "asset not found: " + path.
[[nodiscard]] runtime::AssetResponse serve_asset(AssetTable const& table, AssetServerConfig const& config,
    std::string_view request, NonceSource const& nonce);

// The resolver the framework calls for every request of the app-local origin. `table` must
// outlive it (the embedded table lives for the whole process).
[[nodiscard]] runtime::AssetResolver make_asset_resolver(AssetTable const& table, AssetServerConfig config);

} // namespace velk::manifest
