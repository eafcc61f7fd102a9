#pragma once
// Reading one message that a page posted through the bridge: {"id": N, "cmd": NAME} with
// "payload" (any JSON value) or "bytes" (base64) as the whole payload, or both with
// "bytesKey": then the bytes are the payload object's argument of that name, held as a
// JSON binary value, so that file data never travels as an array of numbers.
//
// Large arguments travel beside the JSON, so that neither side writes or reads them as
// JSON text:
// - a text: the message's JSON is one line, followed by a newline and the text as it is;
//   "textKey" names the payload object's argument it is. A compact JSON text holds no raw
//   newline, so the first one ends the header.
// - bytes: "body": SIZE says that the transport carried a byte body of SIZE bytes beside the
//   message (instead of "bytes"); "bytesKey" places it as for "bytes".
//
// A page can post any text, so the reader bounds its depth, takes a string cut inside a
// surrogate pair as U+FFFD, and for a message it cannot read still finds the id when the
// text begins with it, so that the page's call is answered rather than left waiting. Pure
// functions; safe from any thread.

#include "runtime/backend.hpp"
#include "runtime/invoke.hpp"
#include "runtime/json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace runtime {

struct BridgeCall {
    std::uint64_t id { 0 };
    std::string command;
    Payload payload { Json::object() };
    JsonRepeats repeated; // the payload's
};

struct UnreadableMessage {
    std::optional<std::uint64_t> id; // none: nobody can be answered
    std::string reason;
};

// `body`: the byte body that came beside the message, if any.
[[nodiscard]] std::variant<BridgeCall, UnreadableMessage> read_bridge_message(std::string_view text,
    std::optional<MessageBody> body = std::nullopt);

} // namespace runtime
