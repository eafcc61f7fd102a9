/*
 * Holds siphash64 and siphash128 to known results in two steps. Fixed SipHash-2-4 vectors are
 * compared first, for both output widths. A second, slower implementation with its round counts as
 * fields is then checked against some of the same vectors and, set to one and three rounds,
 * supplies the expected values for SipHash-1-3 on pseudo-random messages of 0 to 40 bytes. Results
 * are compared as little-endian bytes or as the 64-bit number those bytes make, so byte order is
 * part of what is tested.
 */
#include "manifest/asset_hash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using velk::manifest::siphash128;
using velk::manifest::siphash64;

namespace {

// The reference vectors use the key 00 01 .. 0f and the messages 00 01 .. (n-1).
constexpr std::uint64_t k0 = 0x0706050403020100ULL;
constexpr std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;

std::string message_of_length(std::size_t n)
{
    std::string message;
    for (std::size_t i = 0; i < n; ++i)
        message.push_back(static_cast<char>(i));
    return message;
}

std::array<std::uint8_t, 16> bytes_of(velk::manifest::SipHash128 const& hash)
{
    std::array<std::uint8_t, 16> out {};
    for (int i = 0; i < 8; ++i) {
        // Low byte first: a first half of 0xe6a825ba047f81a3 gives a3 81 7f 04 ba 25 a8 e6, the
        // order the expected arrays use.
        out[i] = std::uint8_t(hash.first >> (8 * i));
        out[8 + i] = std::uint8_t(hash.second >> (8 * i));
    }
    return out;
}

// A second SipHash, written the long way from the paper: the message padded into one
// byte buffer, words assembled byte by byte, the state as an array.
struct PlainSipHash {
    int c;
    int d;

    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    static void round(std::array<std::uint64_t, 4>& v)
    {
        v[0] += v[1]; v[2] += v[3];
        v[1] = rotl(v[1], 13); v[3] = rotl(v[3], 16);
        v[1] ^= v[0]; v[3] ^= v[2];
        v[0] = rotl(v[0], 32);
        v[2] += v[1]; v[0] += v[3];
        v[1] = rotl(v[1], 17); v[3] = rotl(v[3], 21);
        v[1] ^= v[2]; v[3] ^= v[0];
        v[2] = rotl(v[2], 32);
    }

    std::vector<std::uint8_t> run(std::uint64_t key0, std::uint64_t key1, std::string const& message, int out_bytes) const
    {
        std::vector<std::uint8_t> padded(message.begin(), message.end());
        // Stops at seven bytes past a multiple of eight, which leaves one byte for the length. A
        // message of 7 bytes gets no zero and stays one block; one of 8 bytes gets seven zeros and
        // becomes two.
        while (padded.size() % 8 != 7)
            padded.push_back(0);
        // The cast keeps the length modulo 256, which is what SipHash puts in the last byte.
        padded.push_back(std::uint8_t(message.size()));

        std::array<std::uint64_t, 4> v { key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL,
            key0 ^ 0x6c7967656e657261ULL, key1 ^ 0x7465646279746573ULL };
        // The 128-bit form differs in three places: this constant, the one mixed into v[2] after
        // the message, and the one before the second half.
        if (out_bytes == 16)
            v[1] ^= 0xee;
        for (std::size_t block = 0; block < padded.size(); block += 8) {
            std::uint64_t m = 0;
            // Going from the highest byte down makes the first byte the lowest: 01 00 00 00 00 00
            // 00 00 becomes 1.
            for (int i = 7; i >= 0; --i)
                m = (m << 8) | padded[block + i];
            v[3] ^= m;
            for (int i = 0; i < c; ++i)
                round(v);
            v[0] ^= m;
        }
        std::vector<std::uint8_t> out;
        v[2] ^= out_bytes == 16 ? 0xee : 0xff;
        for (int part = 0; part < out_bytes / 8; ++part) {
            // The second half goes on from the state the first half left, so the two parts have to
            // be made in this order.
            if (part == 1)
                v[1] ^= 0xdd;
            for (int i = 0; i < d; ++i)
                round(v);
            std::uint64_t const h = v[0] ^ v[1] ^ v[2] ^ v[3];
            for (int i = 0; i < 8; ++i)
                out.push_back(std::uint8_t(h >> (8 * i)));
        }
        return out;
    }
};

} // namespace

TEST(SipHash, MatchesThePublishedSipHash24Vectors64)
{
    struct Case {
        std::size_t length;
        std::uint64_t expected;
    };
    // From the reference implementation's vector table; length 15 is the paper's example.
    Case const cases[] = {
        { 0, 0x726fdb47dd0e0e31ULL },
        { 1, 0x74f839c593dc67fdULL },
        { 2, 0x0d6c8009d9a94f5aULL },
        { 3, 0x85676696d7fb7e2dULL },
        { 15, 0xa129ca6149be45e5ULL },
    };
    // The hash is usable in constant expressions.
    static_assert(siphash64<2, 4>(k0, k1, "") == 0x726fdb47dd0e0e31ULL);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ((siphash64<2, 4>(k0, k1, message_of_length(c.length))), c.expected);
    }
}

TEST(SipHash, MatchesThePublishedSipHash24Vectors128)
{
    struct Case {
        std::size_t length;
        std::array<std::uint8_t, 16> expected;
    };
    Case const cases[] = {
        { 0, { 0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93 } },
        { 1, { 0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45 } },
        { 2, { 0x81, 0x77, 0x22, 0x8d, 0xa4, 0xa4, 0x5d, 0xc7, 0xfc, 0xa3, 0x8b, 0xde, 0xf6, 0x0a, 0xff, 0xe4 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(bytes_of(siphash128<2, 4>(k0, k1, message_of_length(c.length))), c.expected);
    }
}

TEST(SipHash, SipHash13AgreesWithAPlainImplementationForEveryBlockBoundary)
{
    std::mt19937_64 random(7);
    PlainSipHash const plain { 1, 3 };
    // Covers each remainder modulo 8, and so each padding length, from an empty message up to five
    // full blocks.
    for (std::size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        std::string message;
        for (std::size_t i = 0; i < length; ++i)
            message.push_back(static_cast<char>(random()));
        // Taken from the same generator after the message bytes. The fixed seed repeats the same
        // messages and keys on every run, so a reported length is enough to reproduce a failure.
        auto const key1 = random();
        auto const wide = plain.run(0, key1, message, 16);
        auto const ours = bytes_of(siphash128<1, 3>(0, key1, message));
        EXPECT_EQ(std::vector<std::uint8_t>(ours.begin(), ours.end()), wide);
        auto const narrow = plain.run(k0, k1, message, 8);
        std::uint64_t expected = 0;
        for (int i = 7; i >= 0; --i)
            expected = (expected << 8) | narrow[i];
        EXPECT_EQ((siphash64<1, 3>(k0, k1, message)), expected);
    }
}

TEST(SipHash, ThePlainImplementationItselfMatchesTheReference)
{
    // Guards the cross-check above: the plain version reproduces the SipHash-2-4 vectors.
    PlainSipHash const plain { 2, 4 };
    auto const out = plain.run(k0, k1, message_of_length(15), 8);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | out[i];
    EXPECT_EQ(value, 0xa129ca6149be45e5ULL);
    auto const wide = plain.run(k0, k1, message_of_length(0), 16);
    // The first and the last byte come from different halves, so both output parts are touched.
    EXPECT_EQ(wide[0], 0xa3);
    EXPECT_EQ(wide[15], 0x93);
}
