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

} // namespace

PageBridge::PageBridge()
    : m_world("velk-bridge")
    , m_handler("velk")
    , m_page_handler("velk-page")
    , m_event("velk-ipc-" + random_token())
    , m_reply_event("velk-ipc-" + random_token())
{
}

std::string PageBridge::transport_js() const
{
    // The document, dispatchEvent, addEventListener and CustomEvent are taken when the bridge
    // starts, before any page script runs, so a page cannot reroute the bridge's messages by
    // patching them.
    return fmt::format(
        "((d, send, hear, E) => (receive) => {{"
        " hear.call(d, '{1}', (e) => {{ if (typeof e.detail === 'string') receive(e.detail); }});"
        " return (t) => {{ send.call(d, new E('{0}', {{ detail: String(t) }})); }}; }})"
        "(document, EventTarget.prototype.dispatchEvent, EventTarget.prototype.addEventListener, CustomEvent)",
        m_event, m_reply_event);
}

std::string PageBridge::relay_script() const
{
    // The reply is the native side's text; anything else (the engine's own answer to a
    // message nobody took) is not the bridge's.
    return fmt::format(
        "(() => {{ const post = window.webkit.messageHandlers['{}'];"
        " const d = document, send = EventTarget.prototype.dispatchEvent, E = CustomEvent;"
        " const back = (r) => {{ if (typeof r === 'string') send.call(d, new E('{}', {{ detail: r }})); }};"
        " d.addEventListener('{}', (e) => {{ if (typeof e.detail === 'string') post.postMessage(e.detail).then(back, () => {{}}); }}); }})();",
        m_handler, m_reply_event, m_event);
}

std::string PageBridge::reporter_script() const
{
    // In our world, so that the page can neither forge nor silence the report.
    return fmt::format(
        "(() => {{ const post = window.webkit.messageHandlers['{}'];"
        " document.addEventListener('DOMContentLoaded', () => post.postMessage('dom-ready'), {{ once: true }}); }})();",
        m_page_handler);
}

bool PageBridge::install(WebKitUserContentManager* manager) const
{
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, m_handler.c_str(), m_world.c_str())
        || !webkit_user_content_manager_register_script_message_handler_in_world(manager, m_page_handler.c_str(), m_world.c_str()))
        return false;
    for (auto const& source : { relay_script(), reporter_script() }) {
        UserScriptPtr script(webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, m_world.c_str(), nullptr, nullptr));
        webkit_user_content_manager_add_script(manager, script.get());
    }
    return true;
}

UserScriptPtr add_page_script(WebKitUserContentManager* manager, std::string const& source)
{
    UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
    return script;
}

} // namespace runtime::gtk
