/*
 * Parses, orders and prints semantic versions. parse_version() peels off the build metadata, then
 * the pre-release, and reads what is left as three numbers. The comparison relies on checks made
 * there, above all that numeric identifiers have no leading zeros. Build metadata is kept for
 * printing but plays no part in the order.
 */
#include "runtime/version.hpp"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace runtime {

namespace {

constexpr std::string_view identifier_chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";

bool is_number(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = text.find('.');
        // Without a dot this takes the whole rest. Empty parts are kept, so "a..b" gives three and
        // an empty text gives one, which lets the callers refuse them.
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

Result<std::uint64_t> number_part(std::string_view part, std::string_view whole)
{
    // A lone "0" is fine, but "01" is refused.
    if (!is_number(part) || (part.size() > 1 && part.front() == '0'))
        return fail(fmt::format("invalid version number in \"{}\"", whole));
    std::uint64_t value = 0;
    // The text is known to be all digits, so what can still fail is a value that does not fit 64
    // bits.
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return fail(fmt::format("version number out of range in \"{}\"", whole));
    return value;
}

bool valid_identifiers(std::string_view text)
{
    for (auto identifier : split_dots(text))
        if (identifier.empty() || identifier.find_first_not_of(identifier_chars) != std::string_view::npos)
            return false;
    return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b)
{
    bool a_number = is_number(a);
    bool b_number = is_number(b);
    if (a_number && b_number) {
        // Without leading zeros a longer number is the larger one, whatever its size.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        // At equal length, digits sort as text just as they do as numbers.
        return a <=> b;
    }
    // A numeric identifier sorts before one with letters: 1.0.0-1 comes before 1.0.0-alpha.
    if (a_number != b_number)
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b)
{
    // A release comes after every pre-release of the same numbers.
    if (a.empty() || b.empty())
        return a.empty() <=> b.empty();
    auto left = split_dots(a);
    auto right = split_dots(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i)
        if (auto order = compare_identifier(left[i], right[i]); order != 0)
            return order;
    // With all shared identifiers equal, the longer list is the later version: alpha comes before
    // alpha.1.
    return left.size() <=> right.size();
}

} // namespace

std::strong_ordering operator<=>(Version const& a, Version const& b)
{
    if (auto order = a.major <=> b.major; order != 0)
        return order;
    if (auto order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto order = a.patch <=> b.patch; order != 0)
        return order;
    return compare_pre_release(a.pre_release, b.pre_release);
}

Result<Version> parse_version(std::string_view text)
{
    auto core = text;
    // The prefix is dropped for good; to_string() does not put it back.
    if (core.starts_with('v'))
        core.remove_prefix(1);
    Version version;
    // Build metadata goes first because it may contain a "-": in "1.0.0+a-b" that dash does not
    // begin a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(version.build))
            return fail(fmt::format("invalid build metadata in \"{}\"", text));
        core = core.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-x-y" has the pre-release "x-y". With nothing after
    // the dash, the one empty identifier is refused.
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (!valid_identifiers(version.pre_release))
            return fail(fmt::format("invalid pre-release in \"{}\"", text));
        // compare_identifier() takes the longer number for the larger, which leading zeros would
        // break: "010" would sort after "11".
        for (auto identifier : split_dots(version.pre_release))
            if (is_number(identifier) && identifier.size() > 1 && identifier.front() == '0')
                return fail(fmt::format("invalid pre-release in \"{}\"", text));
        core = core.substr(0, dash);
    }
    auto numbers = split_dots(core);
    if (numbers.size() != 3)
        return fail(fmt::format("expected major.minor.patch in \"{}\"", text));
    version.major = TRY(number_part(numbers[0], text));
    version.minor = TRY(number_part(numbers[1], text));
    version.patch = TRY(number_part(numbers[2], text));
    return version;
}

// Gives a form that parse_version() accepts when the fields came from it.
std::string to_string(Version const& version)
{
    auto text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    if (!version.pre_release.empty())
        text += "-" + version.pre_release;
    if (!version.build.empty())
        text += "+" + version.build;
    return text;
}

} // namespace runtime
