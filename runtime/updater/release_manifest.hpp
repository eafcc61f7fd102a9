#pragma once
// The release manifest that the update host publishes:
//
//   {"version": "0.5.2", "notes": "...", "pub_date": "2025-01-31T09:05:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../velk-qv_0.5.2_linux-x86_64.zip",
//                                   "signature": "<the .minisig file in base64>"}}}
//
// "notes" and "pub_date" may be absent; a platform's entry names its archive and that
// archive's minisign signature. Pure functions.

#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "runtime/version.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace runtime::updater {

struct PlatformRelease {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    Version version;
    std::optional<std::string> notes;    // none when absent or empty
    std::optional<std::string> pub_date; // as written
    Json raw; // the whole manifest as received
};

// Manifests are small; a larger reply is not one.
inline constexpr std::size_t max_manifest_size = 1 << 20;

[[nodiscard]] Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// The entry of `platform`; none when the manifest has none. Only this entry is read, so a
// malformed entry of another platform does not stand in the way.
[[nodiscard]] Result<std::optional<PlatformRelease>> platform_release(ReleaseManifest const& manifest,
    std::string_view platform);

// The key of this build's entry: "linux-" and the processor ("x86_64", "aarch64", ...).
[[nodiscard]] std::string_view platform_key();

} // namespace runtime::updater
