#pragma once
// The sign-in state shared by the sign-in web view, every tab web view and the sign-in
// commands: the desktop authorisation address last handed to the system browser and the
// record of the pending hand-over. Two cells with their own locks; when both are held,
// last_browser_url is taken first. Safe from any thread.

#include "shared/locked.hpp"
#include "shared/native_event.hpp"

#include "runtime/json.hpp"

#include <optional>
#include <string>

namespace velk {

// The OAuth hand-over record, fields in declared order.
struct LoginRedirectState {
    std::string original_authorize_url;
    std::string desktop_authorize_url;
    std::string original_redirect_uri;
    std::string desktop_redirect_uri;

    bool operator==(LoginRedirectState const&) const = default;
};

inline constexpr events::Field<LoginRedirectState> login_redirect_state_fields[] {
    events::member<&LoginRedirectState::original_authorize_url>("originalAuthorizeUrl"),
    events::member<&LoginRedirectState::desktop_authorize_url>("desktopAuthorizeUrl"),
    events::member<&LoginRedirectState::original_redirect_uri>("originalRedirectUri"),
    events::member<&LoginRedirectState::desktop_redirect_uri>("desktopRedirectUri"),
};

// The record as itself: camelCase keys in declared order. Payloads built as maps pass it
// through runtime::sorted_keys().
[[nodiscard]] inline runtime::Json login_redirect_state_to_json(LoginRedirectState const& state)
{
    return events::write_fields<LoginRedirectState>(login_redirect_state_fields, state);
}

class LoginWebviewState {
public:
    // Both cells empty.
    LoginWebviewState() = default;

    [[nodiscard]] LockedRef<std::optional<std::string>> last_browser_url() { return m_last_browser_url.lock(); }
    [[nodiscard]] LockedRef<std::optional<LoginRedirectState>> redirect_state() { return m_redirect_state.lock(); }

private:
    Locked<std::optional<std::string>> m_last_browser_url;
    Locked<std::optional<LoginRedirectState>> m_redirect_state;
};

} // namespace velk
