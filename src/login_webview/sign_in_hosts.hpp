#pragma once
// The hosts the sign-in knows, fixed at build time (cmake/settings.cmake): the token
// service, the domains a sign-in may return to, the hosted applications and the portal.
// Hosts are compared in lower case, as addresses carry them after parsing; a host with any
// character other than a-z, 0-9, "." and "-" is none of these. Pure functions; safe from
// any thread.

#include <string_view>

namespace velk {

[[nodiscard]] bool is_token_host(std::string_view host);
[[nodiscard]] bool is_portal_host(std::string_view host);
// A host below one of the domains (ending in "." and the domain, tested in their order);
// the bare domain itself does not count.
[[nodiscard]] bool is_trusted_redirect_host(std::string_view host);
[[nodiscard]] bool is_hosted_app_host(std::string_view host);

} // namespace velk
