#pragma once
// The page bridge: the script put into the top frame of every web view at document start.
// It offers the page `window.__VELK__` (invoke, listen, emit, the current labels) and takes
// the native side's answers through `window.__VELK_IPC__.receive(message)`, the message as
// an object or as its JSON text.
//
// Protocol, page to native (one text per call, posted through the backend's transport):
// {"id": N, "cmd": NAME, "payload": VALUE} or, for a byte body, {"id": N, "cmd": NAME,
// "bytes": BASE64}; a long text argument after the JSON's line and a large byte body beside
// the text, handed to the transport (see bridge_message.hpp).
// Native to page, through the reply or the backend's delivery: {"kind": "reply", "id": N,
// "ok": BOOL, "value": VALUE} (a text value may follow the header instead, see
// bridge_reply.hpp) and
// {"kind": "event", "handler": N, "event": NAME, "id": EVENT_ID, "payload": VALUE}.

#include "runtime/json.hpp"

#include <string>

namespace runtime {

// The bridge for one web view. `transport_js` is the backend's function(receive) expression
// (Backend::bridge_transport_js).
[[nodiscard]] std::string bridge_script(std::string const& transport_js, std::string const& window_label,
    std::string const& webview_label);

} // namespace runtime
