#pragma once
// Relays from hosted pages to the web interface: a command becomes an event that every
// window's interface receives, so that a page inside a child web view can reach the main
// window's. Nothing is sent while there is no window "main". Safe from any thread.

#include "shared/native_event.hpp"

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <optional>
#include <string>

namespace velk {

class WindowManager;

inline constexpr events::PlainEvent kanto_apps_received { "kanto-apps-received", "string | null" };
inline constexpr events::PlainEvent environment_selected { "environment-selected", "string" };
inline constexpr events::PlainEvent subscription_list_received { "subscription-list-received", "string" };

// "kanto-apps-received" with `data` (the sign-in page's application list as JSON text), or
// null without one.
runtime::Result<> send_kanto_apps(runtime::App const& app, std::optional<std::string> const& data);

// "environment-selected" with the address, when it is an https address on the portal or
// below a trusted domain; any other address is logged and dropped, so that a hosted page
// cannot steer the sign-in elsewhere.
runtime::Result<> save_environment_url(runtime::App const& app, std::string const& environment_url);

// "subscription-list-received" with the text as received.
runtime::Result<> send_subscription_list(runtime::App const& app, std::string const& subscriptions);

// A desktop notification with `title` and `state` as its body, when notifications are on.
// The body goes out as plain text: a page's markup is never rendered.
runtime::Result<> show_notification(runtime::App const& app, std::string const& title, std::string const& state);

// Closes every window of the table whose label begins with "detached_"; each failure is
// "Failed to close window " + label + ": " + cause, several joined with "; ".
runtime::Result<> close_all_detached_windows(WindowManager& manager);

} // namespace velk
