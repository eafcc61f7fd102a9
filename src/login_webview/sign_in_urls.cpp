/*
 * Classifies addresses by scheme, host and path for the navigation handlers. Each test parses the
 * address first and answers false when that fails, so callers may pass any text. The host lists
 * come from sign_in_hosts; the path rules are kept here.
 */
#include "login_webview/sign_in_urls.hpp"

#include "login_webview/sign_in_hosts.hpp"
#include "shared/web_address.hpp"

#include <algorithm>
#include <array>

namespace velk {

namespace {

constexpr std::string_view authorize_path = "/connect/authorize";
constexpr std::string_view apps_fragment = "/Apps";
// Matched anywhere in the lower-cased path. "/login" also covers "/login-help", while "/connect/"
// needs its closing slash and leaves "/connect" alone.
constexpr std::array<std::string_view, 5> sign_in_path_fragments { "/connect/", "/oauth/", "/authorize", "/login",
    "/signin" };

bool is_https(WebAddress const& address)
{
    return address.scheme == "https";
}

// Changes A-Z only, whatever the locale; other bytes pass through untouched.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

bool is_sts_authorize_url(std::string_view url)
{
    auto address = parse_web_address(url);
    return address && is_https(*address) && is_token_host(address->host) && address->path == authorize_path;
}

bool is_apps_page_url(std::string_view url)
{
    auto address = parse_web_address(url);
    // Searches the path alone, so "/Apps" in a query or fragment does not count, while
    // "/portal/Apps/list" does.
    return address && is_https(*address) && is_portal_host(address->host)
        && address->path.find(apps_fragment) != std::string::npos;
}

bool is_kanto_app_url(std::string_view url)
{
    auto address = parse_web_address(url);
    if (!address || !is_https(*address) || address->host.empty() || !is_hosted_app_host(address->host))
        return false;
    // The portal's entry is where it shows its sign-in form (and from where, signed in, it
    // sends on to its applications page): never an application.
    if (is_portal_host(address->host) && (address->path.empty() || address->path == "/"))
        return false;
    auto path = lower(address->path);
    // For example "/Account/Login" becomes "/account/login", which contains "/login", so the page
    // counts as a sign-in step and not as an application.
    return std::none_of(sign_in_path_fragments.begin(), sign_in_path_fragments.end(),
        [&](std::string_view fragment) { return path.find(fragment) != std::string::npos; });
}

bool is_trusted_sign_in_address(std::string_view url)
{
    auto address = parse_web_address(url);
    // The portal is tested by itself because the trusted-domain test accepts only hosts below a
    // domain, never the bare domain.
    return address && is_https(*address) && (is_portal_host(address->host) || is_trusted_redirect_host(address->host));
}

} // namespace velk
