/*
 * Converts between form-encoded query text and a list of key and value pairs, keeping their order
 * and any duplicate keys. Parsing splits first and decodes afterwards, so an escaped "&" or "="
 * stays inside its key or value.
 */
#include "login_webview/form_query.hpp"

#include "manifest/asset_text.hpp"

#include <algorithm>


namespace velk {

namespace {

// "+" is a space in this form; it is read before the escapes, so that "%2B" stays "+".
std::string decode(std::string_view text)
{
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return manifest::percent_decode(spaced);
}

void encode_into(std::string_view text, std::string& out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : text) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F too:
        // byte 0xC3 yields 12 and 3, written "%C3".
        auto byte = static_cast<unsigned char>(c);
        bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0f]);
        }
    }
}

} // namespace

std::vector<QueryPair> parse_form_query(std::string_view query)
{
    std::vector<QueryPair> pairs;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pieces are skipped: "a=1&&b=2" gives two pairs.
        if (piece.empty())
            continue;
        // Only the first "=" separates: "a=b=c" gives key "a" and value "b=c". A bare "a" gets an
        // empty value and is written back as "a=".
        auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            pairs.emplace_back(decode(piece), std::string());
        else
            pairs.emplace_back(decode(piece.substr(0, equals)), decode(piece.substr(equals + 1)));
    }
    return pairs;
}

std::string serialize_form_query(std::vector<QueryPair> const& pairs)
{
    std::string out;
    for (auto const& [key, value] : pairs) {
        // Each pair writes at least "=", so the output is empty only before the first one, even if
        // its key and value are empty.
        if (!out.empty())
            out.push_back('&');
        encode_into(key, out);
        out.push_back('=');
        encode_into(value, out);
    }
    return out;
}

} // namespace velk
