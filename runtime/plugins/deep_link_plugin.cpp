/*
 * Tells pages which link the program was started with and lets them register its URL schemes.
 * DeepLinkPlugin::initialize fills m_schemes from the plugin configuration, and both commands
 * compare against that list, so it has to run before them: with an empty list no argument counts
 * as a link and every registration is refused.
 */
#include "runtime/plugins/deep_link_plugin.hpp"

#include "plugins/plugin_commands.hpp"
#include "runtime/app.hpp"
#include "runtime/context.hpp"
#include "runtime/system.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace runtime {

namespace {

struct SchemeArgs {
    std::string scheme;
    static constexpr reader::Field<SchemeArgs> fields[] = { reader::member<&SchemeArgs::scheme>("scheme") };
};

// The sizes are compared first because std::equal reads b for the whole length of a. The lambda
// takes unsigned char since std::tolower is undefined for negative char values.
bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// The scheme list: {"schemes": [...]}, or the same inside "desktop".
std::vector<std::string> configured_schemes(Context const& context)
{
    std::vector<std::string> schemes;
    auto config = context.plugin_config.find("deep-link");
    if (config == context.plugin_config.end() || !config->second.is_object())
        return schemes;
    Json const* list = nullptr;
    // "desktop" is consulted only when there is no "schemes" key at the top; a top-level value
    // that is not an array gives an empty list, not the nested one.
    if (auto found = config->second.find("schemes"); found != config->second.end())
        list = &*found;
    else if (auto desktop = config->second.find("desktop"); desktop != config->second.end() && desktop->is_object()) {
        if (auto nested = desktop->find("schemes"); nested != desktop->end())
            list = &*nested;
    }
    if (list == nullptr || !list->is_array())
        return schemes;
    // Entries that are not strings are skipped without an error.
    for (auto const& scheme : *list) {
        if (scheme.is_string())
            schemes.push_back(scheme.get<std::string>());
    }
    return schemes;
}

} // namespace

bool DeepLinkPlugin::is_link_of(std::string_view url, std::vector<std::string> const& schemes)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    auto scheme = url.substr(0, colon);
    return std::any_of(schemes.begin(), schemes.end(), [&](auto const& s) { return equal_ignoring_case(s, scheme); });
}

Result<> DeepLinkPlugin::initialize(App const& app)
{
    m_schemes = configured_schemes(app.context());
    return {};
}

std::optional<std::string> DeepLinkPlugin::current_link(App const& app) const
{
    // The command line does not change while the program runs.
    auto argv = app.system().arguments();
    // Skips the program's own name in argv[0]; an empty argv must not be advanced past its end.
    // The first matching argument wins.
    auto link = std::find_if(argv.begin() + (argv.empty() ? 0 : 1), argv.end(),
        [&](auto const& argument) { return is_link_of(argument, m_schemes); });
    if (link == argv.end())
        return std::nullopt;
    return *link;
}

bool DeepLinkPlugin::handle(App const& app, std::string_view requested, Invoke& call)
{
    // The rows are written here, where their handlers may use the plugin's own members.
    static constexpr auto on_get_current = [](DeepLinkPlugin& self, App const& app, Invoke const&, NoArgs const&) -> Result<Json> {
        auto link = self.current_link(app);
        return link ? Json::array({ *link }) : Json(nullptr);
    };
    // The scheme must equal a configured one exactly, including case, unlike the comparison in
    // is_link_of.
    static constexpr auto on_register = [](DeepLinkPlugin& self, App const& app, Invoke const&, SchemeArgs const& args) -> Result<> {
        // Pages may call this; only the program's own schemes may be taken over, never
        // "https" or "mailto" on behalf of a page.
        if (std::find(self.m_schemes.begin(), self.m_schemes.end(), args.scheme) == self.m_schemes.end())
            return fail(fmt::format("scheme {} is not a deep-link scheme of this application", args.scheme));
        return app.system().register_url_scheme(args.scheme);
    };
    static constexpr PluginCommand<DeepLinkPlugin> commands[] = {
        command<on_get_current>("get_current"),
        command<on_register>("register"),
    };
    return answer_command<DeepLinkPlugin>(commands, *this, app, requested, call);
}

} // namespace runtime
