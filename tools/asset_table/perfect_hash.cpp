/*
 * Searches for a hash key and displacement pairs that send n distinct keys to the n slots 0 to
 * n-1. build_perfect_hash draws candidate keys from a fixed sequence, hashes the whole list with
 * each and hands the hashes to try_key, which either places every bucket or gives the candidate
 * up. Slots follow from manifest::path_hash and manifest::displaced_index, so a table built here
 * fits only lookups that use the same functions and the same bucket rule.
 */
#include "perfect_hash.hpp"

#include "manifest/asset_hash.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace velk::asset_tool {

namespace {

constexpr int max_key_attempts = 1000;

// SplitMix64: a fixed sequence of well-mixed candidate keys.
std::uint64_t next_candidate(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// One attempt with one hash key: buckets by g, largest first, each given the first pair
// (d1, d2) that puts all of its keys on free slots.
std::optional<PerfectHash> try_key(std::vector<manifest::PathHash> const& hashes, std::uint64_t key)
{
    std::size_t const n = hashes.size();
    // Rounds up: 10 keys give 2 buckets, 11 give 3. The caller has already returned for an empty
    // list, so the count is at least 1.
    std::size_t const bucket_count = (n + keys_per_displacement - 1) / keys_per_displacement;
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i)
        buckets[hashes[i].g % bucket_count].push_back(i);

    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // A large bucket needs several free slots under one pair, which is easiest while the table is
    // still empty. The stable sort keeps equal sizes in index order, so the result is repeatable.
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHash result { key, std::vector<manifest::Displacement>(bucket_count), std::vector<std::size_t>(n) };
    std::vector<bool> taken(n, false);
    std::vector<std::size_t> slots;
    for (auto const bucket : order) {
        auto const& members = buckets[bucket];
        if (members.empty())
            continue;
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                slots.clear();
                for (auto const member : members) {
                    auto const slot = manifest::displaced_index(hashes[member], d1, d2, n);
                    // taken knows only the buckets already placed; the search in slots catches two
                    // members of this bucket landing on the same slot.
                    if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end())
                        break;
                    slots.push_back(slot);
                }
                // A short list means the loop above broke off. Slots are marked only after the
                // whole bucket fits, so a rejected pair leaves nothing to undo.
                if (slots.size() != members.size())
                    continue;
                for (std::size_t i = 0; i < members.size(); ++i) {
                    taken[slots[i]] = true;
                    result.slot_of[members[i]] = slots[i];
                }
                result.displacements[bucket] = { d1, d2 };
                placed = true;
            }
        }
        // Earlier buckets are not moved to make room; the caller starts again with the next key.
        if (!placed)
            return std::nullopt;
    }
    return result;
}

} // namespace

runtime::Result<PerfectHash> build_perfect_hash(std::vector<std::string> const& keys)
{
    // Equal keys hash alike under every candidate and would always collide, so the search could
    // only run through all attempts and fail.
    if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size())
        return runtime::fail("perfect hash: duplicate keys");
    if (keys.empty())
        return PerfectHash {};

    std::uint64_t state = 0x5eed'0000'0000'0001ULL;
    for (int attempt = 0; attempt < max_key_attempts; ++attempt) {
        auto const key = next_candidate(state);
        std::vector<manifest::PathHash> hashes;
        hashes.reserve(keys.size());
        for (auto const& k : keys)
            hashes.push_back(manifest::path_hash(key, k));
        if (auto result = try_key(hashes, key))
            return std::move(*result);
    }
    return runtime::fail(fmt::format("perfect hash: no key places all {} keys", keys.size()));
}

} // namespace velk::asset_tool
