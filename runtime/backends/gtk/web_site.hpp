#pragma once
// The site of an address as the engine groups pages into web processes: its scheme and
// registrable domain ("https://example.com" for https://mail.example.com:8443/x). A host
// with no registrable domain (localhost, an IP address, a name under no known public
// suffix) is its own.

#include <optional>
#include <string>

namespace runtime::gtk {

// Nothing for an address without a host (about:blank, data:, a file).
[[nodiscard]] std::optional<std::string> web_site(std::string const& url);

} // namespace runtime::gtk
