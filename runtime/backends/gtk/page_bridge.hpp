#pragma once
// The transport of the page bridge. The core's bridge runs in the page's own script world and
// posts through bridge_transport_js(): it dispatches a DOM event with a name chosen per run.
// A relay in a script world of our own, put into the top frame only, takes that event and
// posts its text to the script-message handler, which is registered in that world alone.
//
// Threat: frames inside a page (an iframe of a hosted page) must not reach the native side.
// They never get the relay, cannot see our world's message handler, and a cross-origin frame
// cannot dispatch events on the top document. Main thread only.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace runtime::gtk {

class PageBridge {
public:
    PageBridge();

    // A function(text) expression for the page world.
    [[nodiscard]] std::string transport_js() const;
    // Adds the relay, the document reporter and their message handlers to `manager`; the
    // page world's scripts are the caller's. Connect "script-message-received::" +
    // message_handler() to receive the bridge's messages, and + page_handler() for the
    // top document's "dom-ready".
    [[nodiscard]] bool install(WebKitUserContentManager* manager) const;

    [[nodiscard]] std::string const& world() const { return m_world; }
    [[nodiscard]] std::string const& message_handler() const { return m_handler; }
    [[nodiscard]] std::string const& page_handler() const { return m_page_handler; }

private:
    [[nodiscard]] std::string relay_script() const;
    [[nodiscard]] std::string reporter_script() const;

    std::string m_world;
    std::string m_handler;
    std::string m_page_handler;
    std::string m_event;
};

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// Adds `source` as a document-start script of the top frame in the page's world; the handle
// lets the caller take it out again.
UserScriptPtr add_page_script(WebKitUserContentManager* manager, std::string const& source);

} // namespace runtime::gtk
