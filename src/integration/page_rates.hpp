#pragma once
// How often a hosted page may ask for what the user sees or what reaches outside the
// program: desktop notifications, addresses for the system browser, new downloads. The
// command channel is open to every hosted page, so a page could otherwise flood the desktop
// with notifications under the program's name, start the browser hundreds of times or open
// downloads by the thousand. Each page (its web view) has a bucket per kind: a burst, then a
// steady rate a person could produce; a page held back is logged once, and again only
// after it has slowed down until its burst is whole again.
// Callers leave the shell's own pages out. The clock is the loop's (App::now), so tests
// move it. Safe from any thread.

#include "runtime/app.hpp"
#include "runtime/result.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace velk {

enum class PageAction : std::uint8_t {
    Notification, // show_notification, and the notification of emit_download_failed
    ExternalUrl,  // emit_open_external_url
    Download,     // init_chunked_download
};

struct RateRule {
    double burst;                        // calls admitted at once
    std::chrono::milliseconds per_call;  // then one more per this much time
};

[[nodiscard]] RateRule rate_rule(PageAction action);

// Takes one call of `action` from the bucket of web view `page`; the failure text when the
// page is held back ("Too many notifications from this page", ...).
[[nodiscard]] runtime::Result<> admit_page_action(runtime::App const& app, std::string const& page, PageAction action);

} // namespace velk
