/*
 * Assembles the application's fixed configuration from literals and build settings, and converts
 * it to the form the framework takes. build_app_context fills an AppContext in order, because the
 * asset resolver at the end needs the scheme and policy set before it; any failing step returns
 * its error instead of a partial manifest. to_runtime_context then picks out the part used at run
 * time, with the plugin settings split by plugin name. deep_link_schemes reads the schemes back
 * from that converted form, so its lookups must match the shape written by plugin_settings.
 */
#include "manifest/app_context.hpp"

#include "manifest/access_list.hpp"
#include "manifest/asset_handler.hpp"
#include "manifest/assets_embedded.hpp"

#include <velk/build_settings.hpp>

#include <fmt/format.h>

#include <cctype>

namespace velk {

namespace {

constexpr char const user_agent[] = "velk-qv-desktop";
constexpr char const dev_url[] = "http://localhost:5173/home";

runtime::WindowDef main_window()
{
    runtime::WindowDef window;
    window.label = "main";
    window.url = "/welcome";
    window.title = velk::build::product_name;
    window.user_agent = user_agent;
    window.width = 1440;
    window.height = 810;
    window.min_width = 800;
    window.min_height = 600;
    // Hidden until its page has rendered and asks to be shown; the page draws its own title bar.
    window.visible = false;
    window.decorations = false;
    window.drag_drop = false;
    return window;
}

// `{0}` puts the same origin into default-src and connect-src. A connect-src directive replaces
// default-src for fetches and sockets, so sources meant for those must be listed in it too.
std::string content_security_policy()
{
    return fmt::format("default-src 'self' {0}; script-src 'self' 'unsafe-inline' 'unsafe-eval'; connect-src {0};",
        velk::build::test_origin);
}

// An absolute address: a scheme, "://" and a host.
runtime::Result<> check_absolute_url(std::string_view url)
{
    auto colon = url.find("://");
    // The test for a position above 0 must precede front(), as it also proves that the text is not
    // empty. The scheme has to start with a letter and continue with letters, digits, "+", "-" or
    // ".".
    bool scheme_ok = colon != std::string_view::npos && colon > 0
        && std::isalpha(static_cast<unsigned char>(url.front()))
        && url.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.")
            == std::string_view::npos;
    if (!scheme_ok)
        return runtime::fail(fmt::format("invalid URL \"{}\": no scheme", url));
    auto rest = url.substr(colon + 3);
    auto host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.empty() || host.front() == ':')
        return runtime::fail(fmt::format("invalid URL \"{}\": no host", url));
    return {};
}

runtime::Json plugin_settings()
{
    runtime::Json updater = runtime::Json::object();
    updater["active"] = true;
    updater["dialog"] = false;
    // Host and path are joined as they stand; the path brings its own leading slash.
    updater["endpoints"] = runtime::Json::array({ std::string(velk::build::update_host) + update_manifest_path });
    updater["pubkey"] = velk::build::update_pubkey;

    runtime::Json deep_link = runtime::Json::object();
    // The outer braces hold one name and value pair, which the JSON library turns into an object,
    // giving {"schemes": [...]} under "desktop".
    deep_link["desktop"] = { { "schemes", runtime::Json::array({ velk::build::deep_link_scheme }) } };

    runtime::Json plugins = runtime::Json::object();
    plugins["updater"] = std::move(updater);
    plugins["deep-link"] = std::move(deep_link);
    return plugins;
}

} // namespace

runtime::Result<AppContext> build_app_context()
{
    AppContext context;
    context.product_name = velk::build::product_name;
    // TRY leaves the function with the error when the version does not parse, so nothing after it
    // runs with a half-set version.
    context.version = TRY(runtime::parse_version(velk::build::version));
    context.identifier = velk::build::identifier;
    context.windows.push_back(main_window());
    context.content_security_policy = content_security_policy();
    context.freeze_prototype = false;

    TRY_VOID(check_absolute_url(dev_url));
    context.build.dev_url = dev_url;
    context.build.frontend_dist = "../build";
    context.build.bundle_icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
        "icons/icon.ico" };

    context.plugins = plugin_settings();
    context.local_scheme = velk::build::local_scheme;

    context.product.name = velk::build::product_name;
    context.product.version = TRY(runtime::parse_version(velk::build::version));
    context.product.authors = "you";
    context.product.description = "VELK QV Desktop app";
    context.product.package_name = "velk-qv";

    context.acl = TRY(program_access_list());
    // Only the address is kept: the manifest does not own the icon, whose pixels must outlive it.
    context.default_icon = &default_window_icon();
    // The origin and policy are read from the context at this point, so a change made to either
    // field afterwards would not reach the resolver's configuration.
    context.assets = manifest::make_asset_resolver(manifest::embedded_asset_table(),
        manifest::AssetServerConfig { .origin = context.local_scheme + "://localhost",
            .content_security_policy = context.content_security_policy });
    return context;
}

// The security policy is not carried over as a field of its own; it travels inside the asset
// resolver. The build values are left behind.
runtime::Context to_runtime_context(AppContext const& context)
{
    runtime::Context out;
    out.identifier = context.identifier;
    // Name and version come from the product block, not from the top-level fields;
    // build_app_context fills both from the same settings.
    out.product_name = context.product.name;
    out.version = runtime::to_string(context.product.version);
    out.windows = context.windows;
    out.local_scheme = context.local_scheme;
    out.assets = context.assets;
    out.acl = context.acl;
    // Without an icon the framework context keeps its own default value.
    if (context.default_icon)
        out.default_icon = as_icon(*context.default_icon);
    for (auto const& [name, settings] : context.plugins.items())
        out.plugin_config[name] = settings;
    return out;
}

// Missing or wrongly shaped settings give an empty list, not an error, so the result alone does
// not tell "none configured" from "malformed".
std::vector<std::string> deep_link_schemes(runtime::Context const& context)
{
    std::vector<std::string> schemes;
    auto found = context.plugin_config.find("deep-link");
    if (found == context.plugin_config.end())
        return schemes;
    auto const& settings = found->second;
    // The contains tests are needed because the settings are const here, and operator[] with an
    // absent key on a const JSON object is undefined; it cannot insert the key.
    if (!settings.is_object() || !settings.contains("desktop") || !settings["desktop"].is_object())
        return schemes;
    auto const& desktop = settings["desktop"];
    if (!desktop.contains("schemes") || !desktop["schemes"].is_array())
        return schemes;
    for (auto const& scheme : desktop["schemes"])
        if (scheme.is_string())
            schemes.push_back(scheme.get<std::string>());
    return schemes;
}

} // namespace velk
