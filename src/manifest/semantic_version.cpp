/*
 * Reads version text strictly into its parts and writes it back. Parsing peels the optional parts
 * off from the right, build first and then pre-release, until only the three numbers remain.
 * Writing joins the parts in the opposite order, so text that parses comes back unchanged.
 */
#include "manifest/semantic_version.hpp"

#include <fmt/format.h>

#include <charconv>

namespace velk {

namespace {

runtime::Result<std::uint64_t> parse_number(std::string_view part, std::string_view whole)
{
    // Checking the digits first leaves overflow as the only way the conversion below can fail, so
    // the two messages stay distinct. A lone "0" passes, but "01" does not.
    bool digits_only = !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits_only || (part.size() > 1 && part.front() == '0'))
        return runtime::fail(fmt::format("invalid version number in \"{}\"", whole));
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return runtime::fail(fmt::format("version number out of range in \"{}\"", whole));
    return value;
}

// Checks each piece between dots. For "beta.1" the first dot is at 4, so "beta" and then "1" are
// tested; for "beta." the last piece is empty and the text is refused.
bool valid_identifiers(std::string_view text)
{
    if (text.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        auto identifier = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (identifier.empty()
            || identifier.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-")
                != std::string_view::npos)
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace

runtime::Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    auto core = text;
    // The build part goes first because it may contain a hyphen: in "1.0.0+a-b" the "-b" belongs
    // to the build and is no pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(version.build))
            return runtime::fail(fmt::format("invalid build metadata in \"{}\"", text));
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (!valid_identifiers(version.pre_release))
            return runtime::fail(fmt::format("invalid pre-release in \"{}\"", text));
        core = core.substr(0, dash);
    }
    auto first = core.find('.');
    auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos)
        return runtime::fail(fmt::format("expected major.minor.patch in \"{}\"", text));
    version.major = TRY(parse_number(core.substr(0, first), text));
    version.minor = TRY(parse_number(core.substr(first + 1, second - first - 1), text));
    version.patch = TRY(parse_number(core.substr(second + 1), text));
    return version;
}

std::string to_string(SemanticVersion const& version)
{
    auto text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    if (!version.pre_release.empty())
        text += "-" + version.pre_release;
    if (!version.build.empty())
        text += "+" + version.build;
    return text;
}

} // namespace velk
