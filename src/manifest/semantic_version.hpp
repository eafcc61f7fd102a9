#pragma once
// Semantic versions as the product information carries them: major.minor.patch with an
// optional pre-release ("-beta.1") and build part ("+abc"). Pure functions.

#include "runtime/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::string pre_release;
    std::string build;

    bool operator==(SemanticVersion const&) const = default;
};

// Strict: three numbers without leading zeros; identifiers of [0-9A-Za-z-], none empty.
[[nodiscard]] runtime::Result<SemanticVersion> parse_semantic_version(std::string_view text);

// "0.5.1", "1.0.0-beta.1+abc".
[[nodiscard]] std::string to_string(SemanticVersion const& version);

} // namespace velk
