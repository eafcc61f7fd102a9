/*
 * Builds the policy header and the page text of one response together, so that the nonces in both
 * agree. apply_page_policy splits the policy into directives, swaps the page's placeholders for
 * numbers, appends those numbers and the hashes of the matching kind to script-src and style-src,
 * and writes the directives back as one line. The caller passes in the nonce source;
 * random_nonce_source makes one that draws on the system.
 */
#include "manifest/asset_csp.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <random>

namespace velk::manifest {

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<std::string> split_blanks(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        auto const start = text.find_first_not_of(" \t\n\r\f", at);
        if (start == std::string_view::npos)
            break;
        auto end = text.find_first_of(" \t\n\r\f", start);
        if (end == std::string_view::npos)
            end = text.size();
        words.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

std::vector<Directive> parse_policy(std::string_view policy)
{
    std::vector<Directive> directives;
    std::size_t at = 0;
    // The bound is inclusive: after a trailing ";" the position equals the size, which gives an
    // empty piece that is skipped. The loop ends because end + 1 passes the size once no ";" is
    // left.
    while (at <= policy.size()) {
        auto end = policy.find(';', at);
        if (end == std::string_view::npos)
            end = policy.size();
        auto words = split_blanks(policy.substr(at, end - at));
        if (!words.empty()) {
            Directive directive { std::move(words.front()), {} };
            directive.sources.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
            directives.push_back(std::move(directive));
        }
        at = end + 1;
    }
    return directives;
}

// Replaces every placeholder in `page` by a fresh nonce; returns the nonce sources.
std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder, NonceSource const& nonce)
{
    std::vector<std::string> sources;
    std::size_t at = 0;
    while ((at = page.find(placeholder, at)) != std::string::npos) {
        auto const number = std::to_string(nonce());
        page.replace(at, placeholder.size(), number);
        // The search resumes after the inserted number, whose length differs from the
        // placeholder's. The placeholder must not be empty, or it would match at every position
        // and the loop would not end.
        at += number.size();
        sources.push_back(fmt::format("'nonce-{}'", number));
    }
    return sources;
}

void extend(std::vector<Directive>& directives, std::string_view name, std::vector<std::string> const& nonces,
    std::vector<CspSourceHash> const& hashes, CspHashKind kind)
{
    for (auto& directive : directives) {
        if (directive.name != name)
            continue;
        directive.sources.insert(directive.sources.end(), nonces.begin(), nonces.end());
        for (auto const& hash : hashes) {
            if (hash.kind == kind)
                directive.sources.emplace_back(hash.source);
        }
    }
}

} // namespace

PagePolicy apply_page_policy(std::string_view policy, std::string page, std::vector<CspSourceHash> const& hashes,
    NonceSource const& nonce)
{
    auto directives = parse_policy(policy);
    auto const script_nonces = replace_nonces(page, script_nonce_placeholder, nonce);
    auto const style_nonces = replace_nonces(page, style_nonce_placeholder, nonce);
    // With the policy "script-src 'self'", one script placeholder and a nonce of 42, the directive
    // becomes "script-src 'self' 'nonce-42'".
    extend(directives, "script-src", script_nonces, hashes, CspHashKind::Script);
    extend(directives, "style-src", style_nonces, hashes, CspHashKind::Style);

    std::vector<std::string> written;
    written.reserve(directives.size());
    for (auto const& directive : directives) {
        // A directive without sources is written as its bare name; the format used for the others
        // would leave a blank after it.
        if (directive.sources.empty())
            written.push_back(directive.name);
        else
            written.push_back(fmt::format("{} {}", directive.name, fmt::join(directive.sources, " ")));
    }
    return { std::move(page), fmt::format("{}", fmt::join(written, "; ")) };
}

NonceSource random_nonce_source()
{
    return [] {
        std::random_device device;
        // The first draw is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined.
        return (std::uint64_t(device()) << 32) | device();
    };
}

} // namespace velk::manifest
