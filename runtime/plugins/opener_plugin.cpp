#include "plugins/opener_plugin.hpp"

#include "plugins/plugin_args.hpp"

#include "runtime/app.hpp"
#include "runtime/system.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace runtime {

namespace {

// Runs after the page's own click handlers (bubbling, on window), so a page that cancels
// the click keeps it. Only web, mail and telephone links are taken; the native side then
// applies the same address check as to any other call.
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

bool may_open_url(std::string_view url)
{
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return false;
    auto const colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto const rest = url.substr(colon + 1);
    if (scheme == "https")
        return rest.starts_with("//") && rest.size() > 2;
    return (scheme == "mailto" || scheme == "tel") && !rest.empty();
}

bool OpenerPlugin::handle(App const& app, std::string_view command, Invoke& call)
{
    if (command != "open_url")
        return false;
    auto const url = PluginArgs(call, command).string("url");
    if (!url) {
        call.responder.reject(url.error());
        return true;
    }
    if (!may_open_url(*url)) {
        call.responder.reject("Not allowed to open url " + *url);
        return true;
    }
    call.responder.settle(app.system().open_url(*url));
    return true;
}

} // namespace runtime
