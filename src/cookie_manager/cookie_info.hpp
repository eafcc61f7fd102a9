#pragma once
// One saved cookie as "saved_cookies.json" holds it, and the way between it and the
// engine's cookie. Pure functions; safe from any thread.

#include "runtime/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

struct CookieInfo {
    std::string name;
    std::string value;
    std::optional<std::string> domain;    // without a leading "."
    std::optional<std::string> path;
    std::optional<std::string> expires;   // "Session" or "DateTime(...)"
    bool secure { false };
    bool http_only { false };
    std::optional<std::string> same_site; // "Strict", "Lax" or "None"

    bool operator==(CookieInfo const&) const = default;
};

[[nodiscard]] CookieInfo cookie_info_from(runtime::Cookie const& cookie);

// The cookie to set again, or none when its saved expiry has passed at `now` (Unix
// seconds). A cookie keeps its expiry (an unreadable one makes it a session cookie) and
// its SameSite policy (Lax when none was saved); a saved domain makes it a domain cookie
// again, as it came from the cookie's Domain attribute.
[[nodiscard]] std::optional<runtime::Cookie> cookie_to_restore(CookieInfo const& info, std::int64_t now);

// "DateTime(2025-06-01 8:30:00.0 +00:00:00)" for that moment in UTC.
[[nodiscard]] std::string format_cookie_expiry(std::int64_t unix_seconds);
// The moment of such a text (any offset); none for "Session" or anything else.
[[nodiscard]] std::optional<std::int64_t> parse_cookie_expiry(std::string_view text);

} // namespace velk
