/*
 * Passes addresses from pages to the system's default handler after two checks. A click script
 * turns new-window links into open_url calls, and direct calls take the same route through
 * handle(). There the address must first be well formed and then match the call's scope, whose
 * globs are compiled once and kept in the plugin. The order matters, because the scope check
 * relies on the colon that the first check has established.
 */
#include "plugins/opener_plugin.hpp"

#include "plugins/plugin_commands.hpp"

#include "runtime/acl.hpp"
#include "runtime/app.hpp"
#include "runtime/system.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace runtime {

namespace {

// Runs after the page's own click handlers (bubbling, on window), so a page that cancels
// the click keeps it. Only web, mail and telephone links are taken; the native side then
// applies the same address check as to any other call. The program's own pages only:
// hosted pages get the bridge alone.
constexpr char link_script[] = R"JS((function () {
  'use strict';
  if (!window.__VELK__) return;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    const newWindow = link.target === '_blank' || event.ctrlKey || event.shiftKey;
    if (!newWindow) return;
    event.preventDefault();
    window.__VELK__.invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) {
      console.error(error);
    });
  });
})();
)JS";

} // namespace

std::string OpenerPlugin::page_script() const
{
    return link_script;
}

bool is_well_formed_address(std::string_view url)
{
    // The cast to unsigned char in the lambda's parameter keeps UTF-8 bytes above 0x7f from
    // comparing as negative and being taken for control characters.
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return false;
    auto const colon = url.find(':');
    // The tests run left to right: an empty address has no colon, so front() is not reached for
    // it.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url.front())))
        return false;
    auto const scheme = url.substr(0, colon);
    if (scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") != std::string_view::npos)
        return false;
    auto const rest = url.substr(colon + 1);
    if (rest.starts_with("//"))
        return rest.size() > 2 && rest[2] != '/';
    return !rest.empty();
}

namespace {

struct UrlArgs {
    std::string url;
    static constexpr reader::Field<UrlArgs> fields[] = { reader::member<&UrlArgs::url>("url") };
};

// Needs an address with a colon, which is_well_formed_address() has checked before in_scope()
// runs; without one the end of the range would be meaningless. "HTTPS:" becomes "https:", while
// the text after the colon keeps its case because paths can depend on it.
std::string with_lower_case_scheme(std::string address)
{
    auto const colon = address.find(':');
    std::transform(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(colon), address.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    return address;
}

} // namespace

// Returns the compiled glob for one scope value, compiling it on first use. The pointer stays
// valid while the plugin lives, since map entries do not move when others are added and none are
// erased here. A value that fails to convert is not stored, so it fails again on the next call.
Result<LabelGlob const*> OpenerPlugin::converted(Json const& value)
{
    auto key = to_json_text(value);
    auto found = m_converted.find(key);
    if (found == m_converted.end()) {
        if (!value.is_object() || !value.contains("url") || !value["url"].is_string())
            return fail("error deserializing scope: expected an object with a \"url\" string");
        auto glob = LabelGlob::compile(value["url"].get<std::string>());
        if (!glob)
            return fail("error deserializing scope: " + glob.error());
        found = m_converted.emplace(std::move(key), std::move(*glob)).first;
    }
    return &found->second;
}

Result<bool> OpenerPlugin::in_scope(Invoke const& call, std::string const& address)
{
    auto const scope = TRY(call_scope(call, name()));
    auto const normalised = with_lower_case_scheme(address);
    bool allowed = false;
    // The match stands to the left of || so that later values are still converted after a hit. A
    // malformed scope value thus fails the call instead of being hidden by an earlier match.
    for (auto const& value : scope.allow)
        allowed = TRY(converted(value))->matches(normalised) || allowed;
    // Deny is applied after allow and wins: an address matched by both lists ends as false. With
    // an empty allow list the result is false from the start.
    for (auto const& value : scope.deny)
        allowed = !TRY(converted(value))->matches(normalised) && allowed;
    return allowed;
}

bool OpenerPlugin::handle(App const& app, std::string_view requested, Invoke& call)
{
    // The rows are written here, where their handlers may use the plugin's own members.
    static constexpr auto on_open_url = [](OpenerPlugin& self, App const& app, Invoke const& call, UrlArgs const& args) -> Result<> {
        if (!is_well_formed_address(args.url))
            return fail("Not allowed to open url " + args.url);
        auto const allowed = TRY(self.in_scope(call, args.url));
        if (!allowed)
            return fail("Not allowed to open url " + args.url);
        // The system gets the address as the page wrote it; the lower-case scheme serves the
        // comparison alone.
        return app.system().open_url(args.url);
    };
    static constexpr PluginCommand<OpenerPlugin> commands[] = {
        command<on_open_url>("open_url"),
    };
    return answer_command<OpenerPlugin>(commands, *this, app, requested, call);
}

} // namespace runtime
