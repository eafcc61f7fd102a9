/*
 * Asks the endpoints in turn for a release manifest and makes an offer from the first one that can
 * be fetched and parsed. From then on offered_update decides alone: an older version, a missing
 * platform or a malformed platform entry does not lead on to the next endpoint.
 */
#include "updater/update_check.hpp"

#include <fmt/format.h>

namespace runtime::updater {

Result<std::optional<OfferedUpdate>> offered_update(ReleaseManifest manifest, Version const& running,
    std::string_view platform)
{
    if (manifest.version <= running)
        return std::optional<OfferedUpdate>();
    // Reads `manifest.raw`, so it has to run before the moves below.
    auto release = TRY(platform_release(manifest, platform));
    if (!release)
        return std::optional<OfferedUpdate>();
    return std::optional(OfferedUpdate { .version = std::move(manifest.version),
        .date = std::move(manifest.pub_date),
        .notes = std::move(manifest.notes),
        .raw = std::move(manifest.raw),
        .release = std::move(*release) });
}

Result<std::optional<OfferedUpdate>> find_update(UpdateSource const& source, Version const& running,
    std::string_view platform, TransferOptions options, std::function<bool()> keep_going)
{
    // Nothing this build could install is worth offering.
    if (source.public_key.empty())
        return fail("This build has no update signing key, so it installs no updates");
    if (source.endpoints.empty())
        return fail("This build names no update address");
    // Replaces whatever limit the caller set, to match the one the parser applies.
    options.max_bytes = max_manifest_size;
    std::string failures;
    for (auto const& endpoint : source.endpoints) {
        auto text = fetch_text(endpoint, options, keep_going);
        auto manifest = text ? parse_release_manifest(*text) : Result<ReleaseManifest>(fail(text.error()));
        if (manifest)
            return offered_update(std::move(*manifest), running, platform);
        if (!failures.empty())
            failures += "; ";
        failures += manifest.error();
        // Cancelling applies to the whole check, so no further endpoint is asked.
        if (manifest.error() == transfer_cancelled)
            break;
    }
    return fail(failures);
}

} // namespace runtime::updater
