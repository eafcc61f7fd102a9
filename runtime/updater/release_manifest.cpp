#include "updater/release_manifest.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace runtime::updater {

namespace {

// Deeper than any manifest needs; keeps a hostile reply from nesting without end.
constexpr int max_depth = 16;

Result<Json> parse_bounded(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end(), [](int depth, Json::parse_event_t, Json&) {
            if (depth > max_depth)
                throw std::length_error(fmt::format("nested deeper than {} levels", max_depth));
            return true;
        });
    } catch (std::exception const& error) {
        return fail(error.what());
    }
}

Result<std::optional<std::string>> optional_text(Json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return fail(fmt::format("The release manifest's \"{}\" is not a string: found {}", key,
            describe_json_value(*found)));
    auto text = found->get<std::string>();
    if (text.empty())
        return std::optional<std::string>();
    return std::optional(std::move(text));
}

Result<PlatformRelease> read_platform(std::string_view name, Json const& entry)
{
    if (!entry.is_object())
        return fail(fmt::format("The release manifest's platform \"{}\" is not a map: found {}", name,
            describe_json_value(entry)));
    PlatformRelease release;
    for (auto [key, target] : { std::pair { "url", &release.url }, std::pair { "signature", &release.signature } }) {
        auto found = entry.find(key);
        if (found == entry.end() || !found->is_string() || found->get<std::string>().empty())
            return fail(fmt::format("The release manifest's platform \"{}\" has no \"{}\"", name, key));
        *target = found->get<std::string>();
    }
    return release;
}

} // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text)
{
    if (text.size() > max_manifest_size)
        return fail(fmt::format("The release manifest is larger than {} bytes", max_manifest_size));
    auto parsed = parse_bounded(text);
    if (!parsed)
        return fail("The release manifest is not valid JSON: " + parsed.error());
    auto& json = *parsed;
    if (!json.is_object())
        return fail(fmt::format("The release manifest is not a map: found {}", describe_json_value(json)));

    ReleaseManifest manifest;
    auto version = json.find("version");
    if (version == json.end() || !version->is_string())
        return fail("The release manifest has no \"version\"");
    auto parsed_version = parse_version(version->get<std::string>());
    if (!parsed_version)
        return fail("The release manifest's version is not a version: " + parsed_version.error());
    manifest.version = std::move(*parsed_version);
    manifest.notes = TRY(optional_text(json, "notes"));
    manifest.pub_date = TRY(optional_text(json, "pub_date"));

    auto platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object())
        return fail("The release manifest has no \"platforms\" map");
    manifest.raw = std::move(json);
    return manifest;
}

Result<std::optional<PlatformRelease>> platform_release(ReleaseManifest const& manifest, std::string_view platform)
{
    if (!manifest.raw.is_object() || !manifest.raw.contains("platforms"))
        return std::optional<PlatformRelease>();
    auto const& platforms = manifest.raw["platforms"];
    auto found = platforms.find(std::string(platform));
    if (found == platforms.end())
        return std::optional<PlatformRelease>();
    return std::optional(TRY(read_platform(platform, *found)));
}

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
