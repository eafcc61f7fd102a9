#pragma once
// What the sign-in reads from an address the engine is about to load: an authorisation
// request of the token service, the portal's applications page, a hosted application.
// Each asks for https and an exact host, so that a page cannot trigger them by naming
// them in a query or on a look-alike host. Pure functions; safe from any thread.

#include <string_view>

namespace velk {

// https, a token-service host and the path "/connect/authorize" exactly (so its
// "/connect/authorize/callback" never counts).
[[nodiscard]] bool is_sts_authorize_url(std::string_view url);

// https on the portal's host with "/Apps" (case-sensitive) in the path.
[[nodiscard]] bool is_apps_page_url(std::string_view url);

// https on a hosted-application host whose path (in any letter case) holds none of
// "/connect/", "/oauth/", "/authorize", "/login", "/signin"; the portal's entry "/", its
// sign-in form, is none.
[[nodiscard]] bool is_kanto_app_url(std::string_view url);

// https on the portal or below one of the trusted domains: an address the sign-in may
// keep and start from again.
[[nodiscard]] bool is_trusted_sign_in_address(std::string_view url);

} // namespace velk
