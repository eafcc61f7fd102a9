#include "web_site.hpp"

#include <glib.h>
#include <libsoup/soup.h>

#include <memory>

namespace runtime::gtk {

namespace {

std::string lower(char const* text)
{
    std::unique_ptr<gchar, decltype(&g_free)> lowered(g_ascii_strdown(text, -1), &g_free);
    return lowered.get();
}

} // namespace

std::optional<std::string> web_site(std::string const& url)
{
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
    if (!uri)
        return std::nullopt;
    char const* scheme = g_uri_get_scheme(uri.get());
    char const* host = g_uri_get_host(uri.get());
    if (!scheme || !host || !*host)
        return std::nullopt;
    // The engine's address parser lowers the host before it asks. localhost, IP addresses
    // and names under no suffix the list knows have no registrable domain: the host is
    // its own site.
    auto const name = lower(host);
    char const* base = soup_tld_get_base_domain(name.c_str(), nullptr);
    return lower(scheme) + "://" + (base ? std::string(base) : name);
}

} // namespace runtime::gtk
