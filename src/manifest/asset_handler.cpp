/*
 * Turns a request into a response by reducing it to a path, trying that path and its fallbacks in
 * the asset table, and adding headers to what is found. Two names travel through serve_asset: the
 * requested path, which helps choose the content type, and the key that matched, which decides
 * whether a policy applies and which hashes it gets. They name different files when a fallback
 * answers.
 */
#include "manifest/asset_handler.hpp"

#include "manifest/asset_content_type.hpp"
#include "manifest/asset_text.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace velk::manifest {

namespace {

constexpr std::string_view log_target = "app_lib::assets";

// The table key of a path: "/" and its segments joined with "/". Empty segments and "."
// carry no meaning in a key, so "a//./b" looks up "/a/b".
std::string table_key(std::string_view path)
{
    std::string key;
    std::size_t at = 0;
    while (at <= path.size()) {
        auto end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        auto const segment = path.substr(at, end - at);
        // A ".." is kept as an ordinary segment and is not resolved against the one before it.
        if (!segment.empty() && segment != ".") {
            key.push_back('/');
            key.append(segment);
        }
        at = end + 1;
    }
    return key.empty() ? std::string("/") : key;
}

// Steps 1 to 4: the request reduced to the path that is looked up.
std::string request_path(std::string_view request, std::string_view origin)
{
    auto const cut = request.find_first_of("?#");
    if (cut != std::string_view::npos)
        request = request.substr(0, cut);
    if (!origin.empty() && request.starts_with(origin))
        request.remove_prefix(origin.size());
    if (request.ends_with('/'))
        request.remove_suffix(1);
    auto path = percent_decode(request);
    if (path.empty())
        return "index.html";
    if (path.front() == '/')
        path.erase(0, 1);
    return path;
}

struct Found {
    std::string key;
    std::string bytes;
};

std::optional<Found> resolve(AssetTable const& table, std::string const& path)
{
    // For "settings" the keys tried are "/settings", "/settings.html", "/settings/index.html" and
    // "/index.html", in that order.
    std::array const candidates { path, path + ".html", path + "/index.html", std::string("index.html") };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0)
            runtime::log::debug(log_target,
                fmt::format("asset `{}` not found; fallback to {}", candidates[i - 1], candidates[i]));
        auto key = table_key(candidates[i]);
        // A stored stream that fails to decompress also gives none, so the next candidate is
        // tried.
        if (auto bytes = find_asset(table, key))
            return Found { std::move(key), std::move(*bytes) };
    }
    return std::nullopt;
}

} // namespace

runtime::AssetResponse serve_asset(AssetTable const& table, AssetServerConfig const& config, std::string_view request,
    NonceSource const& nonce)
{
    auto const path = request_path(request, config.origin);
    auto found = resolve(table, path);
    if (!found) {
        auto const message = fmt::format("asset not found: {}", path);
        runtime::log::error(log_target, message);
        return { .status = 500, .content_type = "text/plain", .headers = {}, .body = message };
    }

    runtime::AssetResponse response;
    response.status = 200;
    response.headers.emplace_back("Access-Control-Allow-Origin", config.origin);
    // The type is chosen from the stored bytes, before any nonce goes into a page.
    response.content_type = asset_content_type(path, found->bytes);
    if (found->key.ends_with(".html") && config.content_security_policy) {
        // The hashes are looked up by the matched key, so a route answered by "/index.html" gets
        // that page's hashes.
        auto policy = apply_page_policy(*config.content_security_policy, to_valid_utf8(found->bytes),
            page_csp_hashes(table, found->key), nonce);
        response.headers.emplace_back("Content-Security-Policy", std::move(policy.header));
        response.body = std::move(policy.page);
    } else {
        response.body = std::move(found->bytes);
    }
    return response;
}

runtime::AssetResolver make_asset_resolver(AssetTable const& table, AssetServerConfig config)
{
    // The closure owns the configuration and the nonce source but only refers to the table.
    return [&table, config = std::move(config), nonce = random_nonce_source()](std::string const& request) {
        return serve_asset(table, config, request, nonce);
    };
}

} // namespace velk::manifest
