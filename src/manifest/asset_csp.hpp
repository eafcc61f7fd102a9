#pragma once
// The Content-Security-Policy header of a shell page: the manifest's policy with script-src
// and style-src extended by a nonce per placeholder in the page and by the page's hashes.
// Safe from any thread.

#include "manifest/asset_table.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::manifest {

// Placeholders a page may carry where it wants a fresh nonce; each occurrence is replaced
// by its own random number, which the policy then admits.
inline constexpr std::string_view script_nonce_placeholder = "__VELK_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__VELK_STYLE_NONCE__";

struct PagePolicy {
    std::string page;   // the page's text, placeholders replaced
    std::string header; // the Content-Security-Policy value
};

using NonceSource = std::function<std::uint64_t()>;

// Rewrites `page` and `policy` for one response. A directive other than script-src and
// style-src, and one of those that gets neither a nonce nor a hash, keeps its sources; a
// directive the policy lacks is not added. Directives come out joined by "; ".
[[nodiscard]] PagePolicy apply_page_policy(std::string_view policy, std::string page,
    std::vector<CspSourceHash> const& hashes, NonceSource const& nonce);

// A nonce source backed by the system's random device.
[[nodiscard]] NonceSource random_nonce_source();

} // namespace velk::manifest
