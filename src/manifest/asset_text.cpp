/*
 * Decodes percent escapes and repairs byte strings, so that the results are valid UTF-8.
 * percent_decode first collects raw bytes, then passes them to to_valid_utf8, which steps through
 * its input with sequence_length and either copies a valid sequence or writes a replacement.
 */
#include "manifest/asset_text.hpp"

#include <optional>

namespace velk::manifest {

namespace {

constexpr std::string_view replacement = "\xef\xbf\xbd";

std::optional<int> hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// Length of the valid UTF-8 sequence at `at`, or 0 with `invalid` set to the length of
// the maximal invalid subpart to replace.
std::size_t sequence_length(std::string_view s, std::size_t at, std::size_t& invalid)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char const lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t need = 0;
    // These bounds apply to the second byte only and are narrowed for some leads: 0xe0 and 0xf0
    // exclude overlong forms, 0xed excludes surrogates, and 0xf4 excludes values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        need = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        need = 2;
        if (lead == 0xe0)
            low = 0xa0;
        if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        need = 3;
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f;
    } else {
        invalid = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (at + i >= s.size() || byte(at + i) < low || byte(at + i) > high) {
            // For the bytes e2 82 41 the check fails at i = 2, so e2 82 is replaced as one unit
            // and 41 is read anew. The value is at least 1, which keeps the caller moving forward.
            invalid = i;
            return 0;
        }
        low = 0x80;
        high = 0xbf;
    }
    return need + 1;
}

} // namespace

std::string to_valid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t invalid = 0;
        auto const length = sequence_length(bytes, at, invalid);
        if (length == 0) {
            out.append(replacement);
            at += invalid;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto const high = hex_value(text[i + 1]);
            auto const low = hex_value(text[i + 2]);
            if (high && low) {
                bytes.push_back(static_cast<char>(*high * 16 + *low));
                // Together with the loop's own step this passes the whole escape, so decoded
                // output is not decoded again: "%2541" gives "%41".
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Validity is checked only after the escapes are decoded, since one character may span
    // several: "%C3%A9" is a single two-byte sequence.
    return to_valid_utf8(bytes);
}

} // namespace velk::manifest
