#pragma once
// SipHash and the perfect-hash index of the embedded asset tables. The table generator
// and the lookup share this file so that both place a path on the same index. Pure
// functions; safe from any thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velk::manifest {

// The 128-bit SipHash output as two 64-bit halves: `first` is the half that the output
// bytes begin with (little-endian), `second` the other.
struct SipHash128 {
    std::uint64_t first { 0 };
    std::uint64_t second { 0 };
};

namespace detail {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    constexpr void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    constexpr void rounds(int count)
    {
        for (int i = 0; i < count; ++i)
            round();
    }

    [[nodiscard]] constexpr std::uint64_t sum() const { return v0 ^ v1 ^ v2 ^ v3; }
};

constexpr std::uint64_t load_le64(std::string_view data, std::size_t at, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
    return value;
}

// Initialisation and compression, common to both output widths.
template<int CompressionRounds>
constexpr SipState sip_absorb(std::uint64_t k0, std::uint64_t k1, std::string_view data, bool wide)
{
    SipState s { 0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
        0x7465646279746573ULL ^ k1 };
    if (wide)
        s.v1 ^= 0xee;

    std::size_t const whole = data.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t const m = load_le64(data, at, 8);
        s.v3 ^= m;
        s.rounds(CompressionRounds);
        s.v0 ^= m;
    }
    // The last block carries the remaining bytes and the message length's low byte.
    std::uint64_t const last = load_le64(data, whole, data.size() - whole) | (std::uint64_t(data.size() & 0xff) << 56);
    s.v3 ^= last;
    s.rounds(CompressionRounds);
    s.v0 ^= last;
    return s;
}

} // namespace detail

// SipHash-C-D with 64-bit output.
template<int C, int D>
[[nodiscard]] constexpr std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, std::string_view data)
{
    auto s = detail::sip_absorb<C>(k0, k1, data, false);
    s.v2 ^= 0xff;
    s.rounds(D);
    return s.sum();
}

// SipHash-C-D with 128-bit output.
template<int C, int D>
[[nodiscard]] constexpr SipHash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view data)
{
    auto s = detail::sip_absorb<C>(k0, k1, data, true);
    s.v2 ^= 0xee;
    s.rounds(D);
    SipHash128 out;
    out.first = s.sum();
    s.v1 ^= 0xdd;
    s.rounds(D);
    out.second = s.sum();
    return out;
}

// The three numbers a path contributes to the perfect hash: SipHash-1-3/128 with the key
// halves 0 and `key`; g picks the displacement pair, f1 and f2 are displaced by it.
struct PathHash {
    std::uint32_t g { 0 };
    std::uint32_t f1 { 0 };
    std::uint32_t f2 { 0 };
};

[[nodiscard]] constexpr PathHash path_hash(std::uint64_t key, std::string_view path)
{
    auto const h = siphash128<1, 3>(0, key, path);
    return { std::uint32_t(h.first >> 32), std::uint32_t(h.first), std::uint32_t(h.second) };
}

// The entry index of a path, given its displacement pair. The arithmetic wraps at 2^32.
[[nodiscard]] constexpr std::size_t displaced_index(PathHash const& hash, std::uint32_t d1, std::uint32_t d2,
    std::size_t entry_count)
{
    std::uint32_t const mixed = d2 + hash.f1 * d1 + hash.f2;
    return mixed % entry_count;
}

} // namespace velk::manifest
