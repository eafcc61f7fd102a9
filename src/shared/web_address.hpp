#pragma once
// The parts of an absolute address as the sign-in, the tabs and the relays need them. The
// engine hands its addresses over already serialised (WHATWG rules), which may keep
// characters such as "|" or "{" raw that a strict RFC 3986 parser refuses; this reader
// splits such a text without judging it, so that no real navigation is missed. What a page
// may choose freely (a redirect address) is judged strictly elsewhere. Pure functions; safe
// from any thread.

#include "runtime/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velk {

struct WebAddress {
    std::string scheme;                  // lower case, without ":"
    std::string host;                    // lower case, without user info and port; may be empty
    std::string port;                    // digits, or empty
    std::string path;                    // as written, without query and fragment
    std::optional<std::string> query;    // without "?"
    std::optional<std::string> fragment; // without "#"
    std::string head;                    // the text before the query: scheme, authority and path
};

// Fails with "relative URL without a base" (no scheme), "empty host" (http or https
// without one) or "invalid port number".
[[nodiscard]] runtime::Result<WebAddress> parse_web_address(std::string_view text);

// An address as a log line may show it: scheme, host, port and path only, since queries,
// fragments and user info can carry codes, states and passwords. A text that is no
// address is cut before its first "?" or "#".
[[nodiscard]] std::string address_without_secrets(std::string_view text);

// The form of an address in a log line: without its secrets as above, then, when longer
// than 80 bytes, cut at the last character boundary at or before byte 80 and followed by
// "...".
[[nodiscard]] std::string truncate_url_for_log(std::string_view text);

} // namespace velk
