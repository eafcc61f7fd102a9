#pragma once
// The transport of the page bridge. The core's bridge runs in the page's own world and posts
// through bridge_transport_js(). A call goes straight to a script-message handler of the
// page's world, its text behind the web view's call token, and is answered through the
// message's own reply, which settles the promise that posting it gave: no script is built
// and no DOM event is dispatched per call. A call with a byte body goes to a relay in a
// script world of our own, put into the top frame only, by a DOM event with a name chosen
// per run: the relay posts the message naming the body, as an object {m: text, k: key}, to
// a handler registered in that world alone and sends the body to the web view's upload
// address (page_bodies.hpp); its reply comes back by a second DOM event. Events from the
// native side reach the bridge through its receive function, called with the message's
// text as an argument.
//
// Threat: frames inside a page (an iframe of a hosted page) must not reach the native side.
// The page world's handler is seen by every frame, but a message counts only when it begins
// with the call token, which only the top frame's bridge holds: the token is written into
// the document-start script of the top frame, and a frame of another origin can read
// nothing of its parent. Frames never get the relay, cannot see our world's handler, and a
// cross-origin frame can neither dispatch nor hear events on the top document. Main thread
// only.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

namespace runtime::gtk {

class PageBridge {
public:
    PageBridge();

    // A function(receive) expression for the page world, returning function(text, body),
    // for the web view whose call token is `call_token`.
    [[nodiscard]] std::string transport_js(std::string const& call_token) const;
    // The token that the page bridge of the web view `webview_label` puts before each call:
    // the same for a label all run long, and not to be guessed from the label.
    [[nodiscard]] std::string call_token(std::string const& webview_label) const;
    // Adds the call handler, the relay, the document reporter and their message handlers to
    // `manager`, the relay with the web view's upload secret; the page world's scripts are
    // the caller's. Connect "script-message-with-reply-received::" + call_handler() for the
    // calls, "script-message-with-reply-received::" + message_handler() for the relay's
    // messages and "script-message-received::" + page_handler() for the top document's
    // "dom-ready".
    [[nodiscard]] bool install(WebKitUserContentManager* manager, std::string const& secret) const;

    [[nodiscard]] std::string const& world() const { return m_world; }
    [[nodiscard]] std::string const& call_handler() const { return m_call_handler; }
    [[nodiscard]] std::string const& message_handler() const { return m_handler; }
    [[nodiscard]] std::string const& page_handler() const { return m_page_handler; }

    // The body of the function that hands one message's text (its argument `m`) to the
    // page's bridge.
    static constexpr char receive_function[] = "window.__VELK_IPC__ && window.__VELK_IPC__.receive(m);";

private:
    [[nodiscard]] std::string relay_script(std::string const& secret) const;
    [[nodiscard]] std::string reporter_script() const;

    std::string m_world;
    std::string m_token_key;
    std::string m_call_handler;
    std::string m_handler;
    std::string m_page_handler;
    std::string m_event;
    std::string m_reply_event;
};

// Whether `message` begins with `token`, compared in a time that does not depend on where
// they differ.
[[nodiscard]] bool begins_with_token(std::string_view message, std::string_view token);

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// Adds `source` as a document-start script of the top frame in the page's world; the handle
// lets the caller take it out again.
UserScriptPtr add_page_script(WebKitUserContentManager* manager, std::string const& source);

} // namespace runtime::gtk
