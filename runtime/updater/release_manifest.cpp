/*
 * Turns the text of a release manifest into a ReleaseManifest, and later picks one platform's
 * entry out of it. Parsing checks the size, the nesting depth, the JSON itself, the version and
 * the presence of a "platforms" map, then keeps the whole JSON in `raw`. platform_release reads
 * from that `raw`, so a fault inside an entry surfaces there and not while parsing.
 */
#include "updater/release_manifest.hpp"

#include "runtime/json_reader.hpp"

#include <fmt/format.h>

namespace runtime::updater {

namespace {

// A missing key and an empty string both come out as none, so "notes": "" equals no notes at all.
// A value of the wrong type fails, and with it the whole parse.
Result<std::optional<std::string>> optional_text(Json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end())
        return std::optional<std::string>();
    auto text = reader::read_optional_string(*found);
    if (!text)
        return fail(fmt::format("The release manifest's \"{}\" is not a string: found {}", key,
            describe_json_value(*found)));
    if (*text && (*text)->empty())
        return std::optional<std::string>();
    return text;
}

Result<PlatformRelease> read_platform(std::string_view name, Json const& entry)
{
    if (!entry.is_object())
        return fail(fmt::format("The release manifest's platform \"{}\" is not a map: found {}", name,
            describe_json_value(entry)));
    PlatformRelease release;
    // Pairing each key with its target field lets one body read both. "url" comes first, so an
    // entry that lacks both members is reported for its "url".
    for (auto [key, target] : { std::pair { "url", &release.url }, std::pair { "signature", &release.signature } }) {
        auto found = entry.find(key);
        // The text "absent" is never shown: a missing, non-string or empty member ends in the same
        // message below.
        auto value = found == entry.end() ? fail("absent") : reader::read_string(*found);
        if (!value || value->empty())
            return fail(fmt::format("The release manifest's platform \"{}\" has no \"{}\"", name, key));
        *target = std::move(*value);
    }
    return release;
}

} // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text)
{
    // Checked before parsing, so an oversized reply costs no parse. A text of exactly 1048576
    // bytes still passes.
    if (text.size() > max_manifest_size)
        return fail(fmt::format("The release manifest is larger than {} bytes", max_manifest_size));
    // Deeper than any manifest needs; keeps a hostile reply from nesting without end.
    constexpr std::size_t max_depth = 16;
    auto const too_deep = fmt::format("nested deeper than {} levels", max_depth);
    auto parsed = parse_json(text, LoneSurrogates::Refuse, { max_depth, too_deep });
    if (!parsed)
        return fail("The release manifest is not valid JSON: " + parsed.error());
    auto& json = *parsed;
    if (!json.is_object())
        return fail(fmt::format("The release manifest is not a map: found {}", describe_json_value(json)));

    ReleaseManifest manifest;
    auto version = json.find("version");
    auto version_text = version == json.end() ? fail("absent") : reader::read_string(*version);
    if (!version_text)
        return fail("The release manifest has no \"version\"");
    auto parsed_version = parse_version(*version_text);
    if (!parsed_version)
        return fail("The release manifest's version is not a version: " + parsed_version.error());
    manifest.version = std::move(*parsed_version);
    manifest.notes = TRY(optional_text(json, "notes"));
    manifest.pub_date = TRY(optional_text(json, "pub_date"));

    auto platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object())
        return fail("The release manifest has no \"platforms\" map");
    // `version` and `platforms` are iterators into `json`, so the move has to come after their
    // last use.
    manifest.raw = std::move(json);
    return manifest;
}

Result<std::optional<PlatformRelease>> platform_release(ReleaseManifest const& manifest, std::string_view platform)
{
    // A ReleaseManifest that was not filled by the parser may hold no map here. The check also
    // guards the const operator[] below, which must not be used with a missing key.
    if (!manifest.raw.is_object() || !manifest.raw.contains("platforms"))
        return std::optional<PlatformRelease>();
    auto const& platforms = manifest.raw["platforms"];
    auto found = platforms.find(std::string(platform));
    if (found == platforms.end())
        return std::optional<PlatformRelease>();
    // A malformed entry is passed on as a failure, which keeps it apart from none, the answer for
    // a platform without an entry.
    return std::optional(TRY(read_platform(platform, *found)));
}

// The choice is made at compile time. A target that matches no branch, such as 32-bit RISC-V,
// stops the build.
std::string_view platform_key()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "linux-riscv64";
#else
#    error "No release platform key for this processor"
#endif
}

} // namespace runtime::updater
