/*
 * Decides whether downloaded bytes count as a given release. verify_release parses the key and the
 * signature, has the data checked against them, and only then hands the trusted comment to
 * check_trusted_comment, so the version is read from text that has already been verified. The
 * first step that fails ends the check.
 */
#include "updater/release_signature.hpp"

#include "updater/minisign.hpp"

#include <fmt/format.h>

#include <optional>

namespace runtime::updater {

namespace {

constexpr std::string_view version_token = "version:";

} // namespace

Result<> check_trusted_comment(std::string_view comment, Version const& version)
{
    std::optional<std::string_view> named;
    std::size_t at = 0;
    while (at < comment.size()) {
        auto end = comment.find_first_of(" \t", at);
        // In "version:0.5.2 file:a.zip" the first token ends at 13 and the next search starts at
        // 14. Two separators in a row give an empty token, which is passed over.
        auto token = comment.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (token.starts_with(version_token)) {
            // A second token is refused even when it repeats the same version.
            if (named)
                return fail("The signed comment names more than one version");
            named = token.substr(version_token.size());
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    if (!named)
        return fail("The signed comment names no version, so the archive cannot be tied to a release");
    auto expected = to_string(version);
    // Compared as text, so the token must be spelled as to_string writes the version.
    if (*named != expected)
        return fail(fmt::format("The archive was signed as version {}, not as the offered version {}", *named,
            expected));
    return {};
}

Result<> verify_release(std::string_view public_key, std::string_view signature, std::span<std::uint8_t const> data,
    Version const& version)
{
    if (public_key.empty())
        return fail("This build has no update signing key, so it installs no updates");
    auto key = parse_public_key(public_key);
    if (!key)
        return fail("The update signing key of this build is unusable: " + key.error());
    auto parsed = TRY(parse_signature(signature));
    auto comment = TRY(verify(*key, parsed, data));
    return check_trusted_comment(comment, version);
}

} // namespace runtime::updater
