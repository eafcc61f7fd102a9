#include "login_webview/oauth_redirect.hpp"

#include "navigation/deep_link_text.hpp"
#include "login_webview/form_query.hpp"
#include "login_webview/sign_in_hosts.hpp"
#include "shared/web_address.hpp"

#include "runtime/log.hpp"

#include <algorithm>

namespace velk {

namespace {

constexpr char const log_target[] = "app_lib::login_webview";
constexpr std::string_view https_prefix = "https://";
constexpr std::string_view redirect_key = "redirect_uri";

bool is_trusted_redirect(std::string_view redirect_uri)
{
    auto address = parse_web_address(redirect_uri);
    return address && is_trusted_redirect_host(address->host);
}

// The search goes on behind each match in the source text, so inserted text is never searched
// again. `from` must not be empty, or the position would never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t position = 0;
    while (true) {
        auto found = text.find(from, position);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(position, found - position));
        out.append(to);
        position = found + from.size();
    }
    out.append(text.substr(position));
    return out;
}

} // namespace

std::optional<LoginRedirect> build_login_redirect(std::string_view url)
{
    auto address = parse_web_address(url);
    if (!address || !address->query)
        return std::nullopt;
    auto pairs = parse_form_query(*address->query);
    // The first redirect_uri decides whether the request qualifies.
    auto first = std::find_if(pairs.begin(), pairs.end(), [](QueryPair const& pair) { return pair.first == redirect_key; });
    if (first == pairs.end())
        return std::nullopt;
    std::string redirect_uri = first->second;

    if (!is_trusted_redirect(redirect_uri)) {
        runtime::log::warn(log_target,
            "[LoginWebview] Rejecting redirect_uri with untrusted domain: " + truncate_url_for_log(redirect_uri));
        return std::nullopt;
    }
    // Compares the decoded text itself, in lower case, because the replacement below looks for
    // exactly this prefix.
    if (!redirect_uri.starts_with(https_prefix))
        return std::nullopt;

    auto desktop_redirect_uri = replace_all(redirect_uri, https_prefix, deep_link_prefix());
    // Later redirect_uri parameters were not checked, so they too receive the value derived from
    // the first one.
    for (auto& pair : pairs)
        if (pair.first == redirect_key)
            pair.second = desktop_redirect_uri;
    std::string desktop = address->head + "?" + serialize_form_query(pairs);
    if (address->fragment)
        desktop += "#" + *address->fragment;

    return LoginRedirect {
        desktop,
        LoginRedirectState { std::string(url), desktop, std::move(redirect_uri), std::move(desktop_redirect_uri) },
    };
}

} // namespace velk
