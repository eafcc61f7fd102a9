#include "login_webview/form_query.hpp"


namespace velk {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void encode_into(std::string_view text, std::string& out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : text) {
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
        if (piece.empty())
            continue;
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
        if (!out.empty())
            out.push_back('&');
        encode_into(key, out);
        out.push_back('=');
        encode_into(value, out);
    }
    return out;
}

} // namespace velk
