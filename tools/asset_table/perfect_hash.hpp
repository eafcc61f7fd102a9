#pragma once
// Chooses the hash key and displacement pairs of a perfect-hash map: every key lands on an
// index of its own, with one displacement pair per five keys (rounded up).

#include "manifest/asset_table.hpp"

#include "runtime/result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velk::asset_tool {

struct PerfectHash {
    std::uint64_t key { 0 };
    std::vector<manifest::Displacement> displacements;
    // slot_of[i] is the entry index that keys[i] occupies.
    std::vector<std::size_t> slot_of;
};

inline constexpr std::size_t keys_per_displacement = 5;

// Deterministic: the same keys give the same result, so builds are reproducible. Fails
// only for duplicate keys or when no hash key out of many works.
[[nodiscard]] runtime::Result<PerfectHash> build_perfect_hash(std::vector<std::string> const& keys);

} // namespace velk::asset_tool
