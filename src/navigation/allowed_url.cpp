/*
 * Decides whether a tab may go to an address by comparing origins first and the list of allowed
 * domains second. Both addresses pass through the same normalisation, so letter case in the host
 * or a written-out default port makes no difference.
 */
#include "navigation/allowed_url.hpp"

#include "velk/build_settings.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace velk {

namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(Origin const&) const = default;
};

std::string lower(std::string text)
{
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The port as a page's URL object reports it: empty for the scheme's default.
std::string effective_port(std::string const& scheme, std::string port)
{
    if ((scheme == "https" && port == "443") || (scheme == "http" && port == "80"))
        return {};
    return port;
}

std::optional<Origin> origin_of(std::string_view text)
{
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed)
        return std::nullopt;
    Origin origin;
    origin.scheme = lower(std::string(parsed->scheme()));
    origin.host = lower(parsed->host());
    origin.port = effective_port(origin.scheme, std::string(parsed->port()));
    return origin;
}

} // namespace

bool is_allowed_url(std::string_view url, std::string_view page_url, std::span<char const* const> allowed_domains)
{
    auto target = origin_of(url);
    if (!target)
        return false;
    // Addresses without a host, such as "about:blank", have equal empty hosts; the host check
    // keeps two of them from counting as one origin.
    if (auto page = origin_of(page_url); page && !page->host.empty() && *page == *target)
        return true;
    if (target->scheme != "https")
        return false;
    return std::any_of(allowed_domains.begin(), allowed_domains.end(), [&](std::string_view domain) {
        auto const& host = target->host;
        // The dot must stand right before the domain: for "example.com", "a.example.com" has it at
        // index 1, but "myexample.com" has "y" there and is refused.
        return host == domain
            || (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
    });
}

bool is_allowed_url(std::string_view url, std::string_view page_url)
{
    return is_allowed_url(url, page_url, build::allowed_domains);
}

} // namespace velk
