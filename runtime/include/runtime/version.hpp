#pragma once
// Versions of the program and of its releases: major.minor.patch with an optional pre-release ("-beta.1") and build
// part ("+abc"), ordered by semantic-versioning precedence. Pure functions.

#include "runtime/result.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::string pre_release; // dot-separated identifiers, empty for a release
    std::string build;       // ignored by the ordering

    // Precedence: numbers first; a pre-release comes before its release; pre-release
    // identifiers compare numerically when both are numbers, else as ASCII text, and a
    // shorter list that matches a longer one comes first.
    friend std::strong_ordering operator<=>(Version const& a, Version const& b);
    friend bool operator==(Version const& a, Version const& b) { return (a <=> b) == 0; }
};

// Strict: three numbers without leading zeros; identifiers of [0-9A-Za-z-], none empty.
// Release manifests often write a leading "v" ("v0.5.2"); it is accepted and dropped.
[[nodiscard]] Result<Version> parse_version(std::string_view text);

// "0.5.2", "1.0.0-beta.1+abc".
[[nodiscard]] std::string to_string(Version const& version);

} // namespace runtime
