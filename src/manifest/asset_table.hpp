#pragma once
// The table of the web interface's files compiled into the program: Brotli streams found by
// path through a perfect hash, and the SHA-256 sources that the pages' content security
// policy must allow. The table is constant data; every function here is safe from any
// thread and keeps nothing between calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::manifest {

enum class CspHashKind {
    Script,
    Style,
};

// One CSP source expression: "'sha256-" + base64 digest + "'".
struct CspSourceHash {
    CspHashKind kind { CspHashKind::Script };
    std::string_view source;
};

// A displacement pair of the perfect hash.
struct Displacement {
    std::uint32_t d1 { 0 };
    std::uint32_t d2 { 0 };
};

// One file: its path ("/" first, "/" between folders) and one complete Brotli stream whose
// decompressed form is the file. Entries may share a stream.
struct AssetEntry {
    std::string_view path;
    std::string_view stored;
};

struct PageHashEntry {
    std::string_view path;
    std::span<CspSourceHash const> hashes;
};

// A perfect-hash map: every entry's path lands on its own index for `key` and the
// displacement list.
template<typename Entry>
struct PerfectHashMap {
    std::span<Displacement const> displacements;
    std::span<Entry const> entries;
    std::uint64_t key { 0 };
};

struct AssetTable {
    PerfectHashMap<AssetEntry> assets;
    // One hash per script file, in the order the generator walked the folders.
    std::span<CspSourceHash const> global_hashes;
    // The hashes of each page's inline scripts.
    PerfectHashMap<PageHashEntry> page_hashes;
};

// The entry whose path equals `path` byte for byte, or null. One hash and one comparison.
[[nodiscard]] AssetEntry const* find_entry(PerfectHashMap<AssetEntry> const& map, std::string_view path);
[[nodiscard]] PageHashEntry const* find_entry(PerfectHashMap<PageHashEntry> const& map, std::string_view path);

// The decompressed bytes of the file at `path`, or none. Decompresses on every call; a
// stream that does not decompress is logged and reads as not found.
[[nodiscard]] std::optional<std::string> find_asset(AssetTable const& table, std::string_view path);

// The global script hashes in stored order, then the hashes recorded for `page_path` (none
// when the page has no record).
[[nodiscard]] std::vector<CspSourceHash> page_csp_hashes(AssetTable const& table, std::string_view page_path);

// Decompresses one Brotli stream.
[[nodiscard]] std::optional<std::string> brotli_decompress(std::string_view stream);

} // namespace velk::manifest
