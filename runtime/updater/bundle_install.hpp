#pragma once
// Installs a verified release archive into the program's bundle (system/bundle_layout.hpp):
// unpacked into a fresh folder beside the kept versions, moved to versions/<version>, and
// made current by replacing the `current` link with one rename, so that a crash at any
// step leaves either the old or the new version current, never neither. The version that
// was current stays; older ones are removed. Blocking; call from a worker.

#include "runtime/result.hpp"
#include "runtime/system.hpp"
#include "system/bundle_layout.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runtime::updater {

// The bundle the program may replace itself in, or why not: it runs from a build tree or
// a system installation, the bundle cannot be written, or the system's package manager
// owns it. The refusal names `version` as the one to install by hand.
[[nodiscard]] Result<system::BundleLayout> replaceable_bundle(SystemServices& system, std::string_view product,
    std::string_view version);

struct InstallOutcome {
    std::optional<std::string> previous; // the version that was current before
    bool already_current { false };       // `version` was current already; nothing changed
};

// `archive` must have been verified; `version` is a checked version text. Installing the
// version that is current already changes nothing and succeeds.
Result<InstallOutcome> install_into_bundle(system::BundleLayout const& bundle, std::string const& version,
    std::span<std::uint8_t const> archive);

} // namespace runtime::updater
