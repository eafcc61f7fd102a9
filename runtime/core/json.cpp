/*
 * Renders JSON values and plain text as strings, and rebuilds values with their keys in byte
 * order. The functions keep no state and build on one another: descriptions of strings go through
 * quoted_excerpt and quoted_text, while floats use format_json_double both in descriptions and as
 * members of a file. Text that is not valid UTF-8 is a failure when writing a file but is replaced
 * in to_json_text.
 */
#include "runtime/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace runtime {

Json sorted_keys(Json const& value)
{
    // Array elements keep their order, since it carries meaning; only objects inside them are
    // sorted.
    if (value.is_array()) {
        Json out = Json::array();
        for (auto const& element : value)
            out.push_back(sorted_keys(element));
        return out;
    }
    if (!value.is_object())
        return value;
    std::vector<std::string> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it)
        keys.push_back(it.key());
    // std::string compares by char; byte order needs unsigned comparison.
    std::sort(keys.begin(), keys.end(), [](std::string const& a, std::string const& b) {
        // Under this order "z" (0x7a) comes before "é" (first byte 0xc3), and a key comes before
        // longer keys it begins.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    Json out = Json::object();
    // Json objects keep the order in which members are added, so inserting in sorted order is what
    // makes the output sorted.
    for (auto const& key : keys)
        out[key] = sorted_keys(value.at(key));
    return out;
}

std::string quoted_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7f)
                out += fmt::format("\\u{{{:x}}}", byte);
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string quoted_excerpt(std::string_view text)
{
    if (text.size() <= max_quoted_bytes)
        return quoted_text(text);
    auto keep = max_quoted_bytes;
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte (10xxxxxx), so
    // that the cut falls between characters. The index is in range because the text is longer than
    // the limit.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xc0) == 0x80)
        --keep;
    auto out = quoted_text(text.substr(0, keep));
    // The dots go inside the closing quote. The limit counts bytes before escaping, so the result
    // can be longer than it.
    out.insert(out.size() - 1, "...");
    return out;
}

Result<std::string> flat_object_file_text(Json const& object)
{
    // JSON has no NaN or infinity, so a member holding one is written as null.
    auto literal = [](Json const& value) -> std::string {
        if (value.is_number_float())
            return std::isfinite(value.get<double>()) ? format_json_double(value.get<double>()) : "null";
        // The strict handler throws on invalid UTF-8, and the catch below turns that into a failed
        // Result.
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    };
    try {
        std::string text = "{\n";
        std::size_t left = object.size();
        for (auto const& [key, value] : object.items()) {
            text += fmt::format("  {}: {}", literal(key), literal(value));
            // The count left decides between a comma and the bare line end, so the last member has
            // no trailing comma. An empty object gives "{", a line break and "}".
            text += --left > 0 ? ",\n" : "\n";
        }
        text += "}";
        return text;
    } catch (std::exception const& error) {
        return fail(error.what());
    }
}

std::string format_json_double(double value)
{
    // The shortest round-trip digits come from to_chars in scientific form ("1.234e+33");
    // the layout around them follows the usual JSON writers: plain decimals while the
    // decimal exponent stays within 16 digits, otherwise an exponent without a plus sign.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc())
        return "null";
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

    std::string out;
    if (!text.empty() && text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    auto e_at = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_at))
        if (c != '.')
            digits += c;
    int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
    // Zero is settled before the layout rules; the sign is already in place, so negative zero
    // gives "-0.0".
    if (digits == "0")
        return out + "0.0";

    auto length = static_cast<int>(digits.size());
    // For 1.234e+33 the digits are "1234" and the exponent is 33, so kk is 34 and k is 30.
    int kk = exponent + 1;          // the value lies in [10^(kk-1), 10^kk)
    int k = kk - length;            // exponent of the last digit
    // Whole numbers: 1e15 has kk 16 and is padded to "1000000000000000.0", while 1e16 has kk 17
    // and falls through to "1e16".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: 12.5 has digits "125" and kk 2, giving "12" and "5"
        // around it.
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // Small fractions get -kk zeros first: 0.00125 has digits "125" and kk -2, hence "0." then
        // "00" then "125". The smallest decade written this way is 1e-5; 1e-6 has kk -5 and
        // becomes "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        out += fmt::format("{}e{}", digits, kk - 1);
    } else {
        out += fmt::format("{}.{}e{}", digits.substr(0, 1), digits.substr(1), kk - 1);
    }
    return out;
}

std::string describe_json_value(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", format_json_double(value.get<double>()));
    case Json::value_t::string: return "string " + quoted_excerpt(value.get_ref<std::string const&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
    }
    return "unknown value";
}

std::string to_json_text(Json const& value)
{
    // Invalid UTF-8 is replaced by U+FFFD, where strict handling would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace runtime
