#include "page_bridge.hpp"

#include <fmt/format.h>

#include <memory>
#include <random>

namespace runtime::gtk {

namespace {

std::string random_token()
{
    std::random_device device;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::string token;
    for (int i = 0; i < 12; ++i)
        token += fmt::format("{:02x}", byte(device));
    return token;
}

struct UserScriptDeleter {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

} // namespace

PageBridge::PageBridge()
    : m_world("velk-bridge")
    , m_handler("velk")
    , m_event("velk-ipc-" + random_token())
{
}

std::string PageBridge::transport_js() const
{
    // The document, dispatchEvent and CustomEvent are taken when the bridge starts, before
    // any page script runs, so a page cannot reroute the bridge's messages by patching them.
    return fmt::format(
        "((d, send, E) => (t) => {{ send.call(d, new E('{}', {{ detail: String(t) }})); }})"
        "(document, EventTarget.prototype.dispatchEvent, CustomEvent)",
        m_event);
}

std::string PageBridge::relay_script() const
{
    return fmt::format(
        "(() => {{ const post = window.webkit.messageHandlers['{}'];"
        " document.addEventListener('{}', (e) => {{ if (typeof e.detail === 'string') post.postMessage(e.detail); }}); }})();",
        m_handler, m_event);
}

bool PageBridge::install(WebKitUserContentManager* manager) const
{
    if (!webkit_user_content_manager_register_script_message_handler_in_world(manager, m_handler.c_str(), m_world.c_str()))
        return false;
    std::unique_ptr<WebKitUserScript, UserScriptDeleter> relay(webkit_user_script_new_for_world(relay_script().c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, m_world.c_str(), nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, relay.get());
    return true;
}

void add_page_script(WebKitUserContentManager* manager, std::string const& source)
{
    std::unique_ptr<WebKitUserScript, UserScriptDeleter> script(webkit_user_script_new(source.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

} // namespace runtime::gtk
