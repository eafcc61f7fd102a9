#include "page_bridge.hpp"

#include "page_bodies.hpp"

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
    , m_token_key(random_token())
    , m_call_handler("velk-call")
    , m_handler("velk")
    , m_page_handler("velk-page")
    , m_event("velk-ipc-" + random_token())
    , m_reply_event("velk-ipc-" + random_token())
{
}

std::string PageBridge::transport_js(std::string const& call_token) const
{
    // The document, the event functions, the call handler with its postMessage, and the
    // functions that call them are taken when the bridge starts, before any page script
    // runs, so that a page cannot reroute the bridge's messages by patching them. A call
    // without a byte body goes to the call handler, whose reply promise is the call's way
    // back; one with a body goes with it in the event, which copies it into our world, and
    // its reply comes back through receive(). A reply's text comes as the rejection's
    // message (see page_reply.hpp); a fulfilled promise or any other rejection carries none.
    return fmt::format(
        "((d, send, hear, E, handler, post, apply, then) => (receive) => {{"
        " hear.call(d, '{1}', (e) => {{ if (typeof e.detail === 'string') receive(e.detail); }});"
        " const text = (e) => e !== null && typeof e === 'object' && typeof e.message === 'string' ? e.message : undefined;"
        " return (t, b) => {{"
        " if (b === undefined) return apply(then, apply(post, handler, ['{2}' + String(t)]), [() => undefined, text]);"
        " send.call(d, new E('{0}', {{ detail: {{ m: String(t), b }} }})); }}; }})"
        "(document, EventTarget.prototype.dispatchEvent, EventTarget.prototype.addEventListener, CustomEvent,"
        " window.webkit.messageHandlers['{3}'], window.webkit.messageHandlers['{3}'].postMessage, Reflect.apply,"
        " Promise.prototype.then)",
        m_event, m_reply_event, call_token, m_call_handler);
}

std::string PageBridge::call_token(std::string const& webview_label) const
{
    gchar* digest = g_compute_hmac_for_string(G_CHECKSUM_SHA256, reinterpret_cast<guchar const*>(m_token_key.data()),
        m_token_key.size(), webview_label.c_str(), static_cast<gssize>(webview_label.size()));
    std::string token(digest, 32);
    g_free(digest);
    return token;
}

std::string PageBridge::relay_script(std::string const& secret) const
{
    // The reply is the native side's text, carried as the rejection's message; anything else
    // (the engine's own answer to a message nobody took) is not the bridge's.
    //
    // Only messages with a byte body come here (the others go straight to the call handler).
    // A message with a byte body is posted naming the body's key ({m, k}), and the body goes
    // to the upload address at the same time; the native side puts them together and keeps
    // the calls in order (page_bodies.hpp). When the upload itself fails, the body follows
    // as base64 ({k, d}). A body the engine did not copy as bytes is not sent: its message
    // goes alone, and the native side answers that the body did not arrive.
    return fmt::format(
        "(() => {{ const post = window.webkit.messageHandlers['{0}'];"
        " const d = document, send = EventTarget.prototype.dispatchEvent, E = CustomEvent, U8 = Uint8Array;"
        " const upload = window.fetch, w = window, base = '{3}://localhost/{4}/';"
        " const documentKey = Array.from(crypto.getRandomValues(new U8(8)), (x) => x.toString(16).padStart(2, '0')).join('');"
        " let bodies = 0;"
        " const back = (e) => {{ const r = e !== null && typeof e === 'object' ? e.message : undefined;"
        " if (typeof r === 'string') send.call(d, new E('{1}', {{ detail: r }})); }};"
        " const deliver = (m) => {{ post.postMessage(m).then(() => {{}}, back); }};"
        " const toBase64 = (bytes) => {{ let t = ''; for (let i = 0; i < bytes.length; i += 0x8000)"
        " t += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)); return btoa(t); }};"
        " d.addEventListener('{2}', (e) => {{ const v = e.detail;"
        " if (!v || typeof v.m !== 'string') return;"
        " const body = v.b;"
        " if (!(body instanceof U8)) {{ deliver(v.m); return; }}"
        " const k = documentKey + '-' + (++bodies);"
        " deliver({{ m: v.m, k }});"
        " upload.call(w, base + k + '/' + body.byteLength, {{ method: 'POST', body, cache: 'no-store', credentials: 'omit' }})"
        ".catch(() => post.postMessage({{ k, d: toBase64(body) }})); }}); }})();",
        m_handler, m_reply_event, m_event, body_scheme, secret);
}

std::string PageBridge::reporter_script() const
{
    // In our world, so that the page can neither forge nor silence the report.
    return fmt::format(
        "(() => {{ const post = window.webkit.messageHandlers['{}'];"
        " document.addEventListener('DOMContentLoaded', () => post.postMessage('dom-ready'), {{ once: true }}); }})();",
        m_page_handler);
}

bool PageBridge::install(WebKitUserContentManager* manager, std::string const& secret) const
{
    // The call handler lives in the page's world, where the bridge is.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, m_call_handler.c_str(), nullptr)
        || !webkit_user_content_manager_register_script_message_handler_with_reply(manager, m_handler.c_str(), m_world.c_str())
        || !webkit_user_content_manager_register_script_message_handler_in_world(manager, m_page_handler.c_str(), m_world.c_str()))
        return false;
    for (auto const& source : { relay_script(secret), reporter_script() }) {
        UserScriptPtr script(webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, m_world.c_str(), nullptr, nullptr));
        webkit_user_content_manager_add_script(manager, script.get());
    }
    return true;
}

bool begins_with_token(std::string_view message, std::string_view token)
{
    if (message.size() < token.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(message[i] ^ token[i]);
    return difference == 0;
}

UserScriptPtr add_page_script(WebKitUserContentManager* manager, std::string const& source)
{
    UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
    return script;
}

} // namespace runtime::gtk
