#pragma once
// The navigation guard's address rule, natively: whether the top-level document of a tab may
// go to an address inside the tab. The same rule as `isAllowedUrl` of the injected tab
// script, for the navigations that script never sees (before it runs, after one of its
// sections failed, redirects and script-driven loads). Pure; safe from any thread.

#include <span>
#include <string_view>

namespace velk {

// True when `url` (absolute) has the origin of `page_url`, the address the document leaves
// (scheme, host and port, whatever the scheme; both with a host), or is an https address
// whose host, in lower case, is one of `allowed_domains` or ends with "." and one of them.
// An address that does not parse is not allowed; a `page_url` that does not parse has no
// origin to share.
[[nodiscard]] bool is_allowed_url(std::string_view url, std::string_view page_url, std::span<char const* const> allowed_domains);

// The same with the build's allowed domains.
[[nodiscard]] bool is_allowed_url(std::string_view url, std::string_view page_url);

} // namespace velk
