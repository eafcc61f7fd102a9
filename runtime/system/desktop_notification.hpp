#pragma once
// Desktop notifications through the freedesktop notification service on the session bus.
// The GLib types stay inside the source file.

#include "runtime/result.hpp"

#include <string>

namespace runtime::system {

// Sends one Notify call and waits for the service's answer. Each call opens a connection
// of its own, so a bus that goes away never takes the program with it. Safe from any
// thread.
// The body as the service receives it: valid UTF-8, with "<", ">", "&" and quotes escaped,
// since servers that announce "body-markup" render it as markup and a page's text is text.
[[nodiscard]] std::string notification_body(std::string const& body);

Result<> send_desktop_notification(std::string const& application_name, std::string const& title,
    std::string const& body);

} // namespace runtime::system
