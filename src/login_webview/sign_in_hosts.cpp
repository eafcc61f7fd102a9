#include "login_webview/sign_in_hosts.hpp"

#include <velk/build_settings.hpp>

#include <algorithm>
#include <span>

namespace velk {

namespace {

// Only letters, digits, dots and hyphens: a host that still holds percent escapes, blanks
// or other characters is one a browser would read differently (or refuse), so it never
// counts as one of ours.
bool is_plain_host(std::string_view host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

// Below one of the domains: the host ends with "." and the domain, so the bare domain and
// a look-alike that merely ends in its letters do not count.
bool below_one_of(std::string_view host, std::span<std::string_view const> domains)
{
    return is_plain_host(host) && std::any_of(domains.begin(), domains.end(), [&](std::string_view domain) {
        return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
    });
}

} // namespace

bool is_token_host(std::string_view host)
{
    return is_plain_host(host) && std::ranges::find(build::token_hosts, host) != std::end(build::token_hosts);
}

bool is_portal_host(std::string_view host)
{
    return is_plain_host(host) && host == build::portal_host;
}

bool is_trusted_redirect_host(std::string_view host)
{
    return below_one_of(host, build::trusted_redirect_domains);
}

bool is_hosted_app_host(std::string_view host)
{
    return below_one_of(host, build::hosted_app_domains);
}

} // namespace velk
