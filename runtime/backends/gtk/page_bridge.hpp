#pragma once
// The transport of the page bridge. The core's bridge runs in the page's own script world and
// posts through bridge_transport_js(): it dispatches a DOM event with a name chosen per run.
// A relay in a script world of our own, put into the top frame only, takes that event and
// posts its text to the script-message handler, which is registered in that world alone and
// answers each message through the message's own reply; the relay hands the reply's text
// back to the bridge with a second DOM event. A byte body travels beside its message: the
// relay posts the message naming it, as an object {m: text, k: key}, and sends the body to
// the web view's upload address (page_bodies.hpp). Events from the native side reach the bridge
// through its receive function, called with the message's text as an argument, so that no
// script is built per message.
//
// Threat: frames inside a page (an iframe of a hosted page) must not reach the native side.
// They never get the relay, cannot see our world's message handler, and a cross-origin frame
// can neither dispatch nor hear events on the top document. Main thread only.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace runtime::gtk {

class PageBridge {
public:
    PageBridge();

    // A function(receive) expression for the page world, returning function(text, body).
    [[nodiscard]] std::string transport_js() const;
    // Adds the relay, the document reporter and their message handlers to `manager`, the
    // relay with the web view's upload secret; the page world's scripts are the caller's.
    // Connect "script-message-with-reply-received::" + message_handler() to receive the
    // bridge's messages, and "script-message-received::" + page_handler() for the top
    // document's "dom-ready".
    [[nodiscard]] bool install(WebKitUserContentManager* manager, std::string const& secret) const;

    [[nodiscard]] std::string const& world() const { return m_world; }
    [[nodiscard]] std::string const& message_handler() const { return m_handler; }
    [[nodiscard]] std::string const& page_handler() const { return m_page_handler; }

    // The body of the function that hands one message's text (its argument `m`) to the
    // page's bridge.
    static constexpr char receive_function[] = "window.__VELK_IPC__ && window.__VELK_IPC__.receive(m);";

private:
    [[nodiscard]] std::string relay_script(std::string const& secret) const;
    [[nodiscard]] std::string reporter_script() const;

    std::string m_world;
    std::string m_handler;
    std::string m_page_handler;
    std::string m_event;
    std::string m_reply_event;
};

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// Adds `source` as a document-start script of the top frame in the page's world; the handle
// lets the caller take it out again.
UserScriptPtr add_page_script(WebKitUserContentManager* manager, std::string const& source);

} // namespace runtime::gtk
