/*
 * Finds a stored file by its path and unpacks it, and gathers the hashes that apply to a page.
 * Both maps go through one lookup, which computes a single slot and compares the path stored
 * there. Ownership differs between the results: unpacked bytes are a new string, while entries and
 * hash sources still refer to the table's data.
 */
#include "manifest/asset_table.hpp"

#include "manifest/asset_hash.hpp"

#include "runtime/log.hpp"

#include <brotli/decode.h>

#include <fmt/format.h>

#include <memory>

namespace velk::manifest {

namespace {

template<typename Entry>
Entry const* lookup(PerfectHashMap<Entry> const& map, std::string_view path)
{
    // If either list were empty, a modulo below would divide by zero.
    if (map.entries.empty() || map.displacements.empty())
        return nullptr;
    auto const hash = path_hash(map.key, path);
    auto const& pair = map.displacements[hash.g % map.displacements.size()];
    // With d1 = 1, d2 = 2, f1 = 10, f2 = 4 and 3 entries, the sum is 2 + 10 * 1 + 4 = 16 and the
    // index is 16 % 3 = 1.
    auto const& entry = map.entries[displaced_index(hash, pair.d1, pair.d2, map.entries.size())];
    // An unknown path lands on some entry too, so only this comparison tells a hit from a miss.
    return entry.path == path ? &entry : nullptr;
}

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

AssetEntry const* find_entry(PerfectHashMap<AssetEntry> const& map, std::string_view path)
{
    return lookup(map, path);
}

PageHashEntry const* find_entry(PerfectHashMap<PageHashEntry> const& map, std::string_view path)
{
    return lookup(map, path);
}

std::optional<std::string> brotli_decompress(std::string_view stream)
{
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;

    std::string out;
    auto const* next_in = reinterpret_cast<std::uint8_t const*>(stream.data());
    std::size_t available_in = stream.size();
    char buffer[64 * 1024];
    for (;;) {
        auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        std::size_t available_out = sizeof buffer;
        auto const result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
            &next_out, nullptr);
        // Output is appended before the result is examined, because the last piece can arrive
        // together with success.
        out.append(buffer, sizeof buffer - available_out);
        // Input left over after the end of the stream counts as failure, even though the output is
        // complete.
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        // Needing more input means the stream is cut short: there is no more.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            return std::nullopt;
    }
}

std::optional<std::string> find_asset(AssetTable const& table, std::string_view path)
{
    auto const* entry = find_entry(table.assets, path);
    if (!entry)
        return std::nullopt;
    auto bytes = brotli_decompress(entry->stored);
    if (!bytes)
        runtime::log::error("app_lib::assets", fmt::format("stored stream of {} does not decompress", path));
    return bytes;
}

std::vector<CspSourceHash> page_csp_hashes(AssetTable const& table, std::string_view page_path)
{
    std::vector<CspSourceHash> hashes(table.global_hashes.begin(), table.global_hashes.end());
    if (auto const* page = find_entry(table.page_hashes, page_path))
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    return hashes;
}

} // namespace velk::manifest
