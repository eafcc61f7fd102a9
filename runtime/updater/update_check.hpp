#pragma once
// Whether the update host offers a newer release for this platform. Blocking; call from a
// worker.

#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "updater/https_transfer.hpp"
#include "updater/release_manifest.hpp"
#include "runtime/version.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runtime::updater {

struct UpdateSource {
    std::vector<std::string> endpoints; // release manifests, asked in order
    std::string public_key;             // as the build setting carries it
};

struct OfferedUpdate {
    Version version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
    Json raw;
    PlatformRelease release;
};

// The first endpoint that answers decides; the others are asked only when it fails. None
// when its release is not newer than `running` or has no entry for `platform`.
[[nodiscard]] Result<std::optional<OfferedUpdate>> find_update(UpdateSource const& source, Version const& running,
    std::string_view platform, TransferOptions options, std::function<bool()> keep_going);

// The check on a manifest already fetched.
[[nodiscard]] Result<std::optional<OfferedUpdate>> offered_update(ReleaseManifest manifest, Version const& running,
    std::string_view platform);

} // namespace runtime::updater
