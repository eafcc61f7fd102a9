#pragma once
// The one gate through which native code shows a desktop notification: only while the
// user's `notificationsEnabled` is on. Safe from any thread.

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <string>

namespace velk {

// Reads the flag from the registered settings state, or from the settings file when none
// is registered (a read error counts as enabled). Fails with "Failed to show notification: "
// and the cause when the notification service refuses.
runtime::Result<> notify_if_enabled(runtime::App const& app, std::string const& title, std::string const& body);

} // namespace velk
